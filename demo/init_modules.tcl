# Demonstration application, first start-up script: shared settings.
namespace eval ::demo {
    variable title "orvane demonstration"
}
# Tcl's modules (msgcat, tcltest, ...) from the archive's library as well.
tcl::tm::path add [file join $tcl_library tcl8]
