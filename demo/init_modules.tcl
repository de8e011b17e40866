# Demonstration application, first start-up script: shared settings.
namespace eval ::demo {
    variable title "orvane demonstration"
}
