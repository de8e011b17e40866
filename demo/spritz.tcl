# Demonstration application, last start-up script. Under an unattended X
# server (ORVANE_DEMO_AUTOCLOSE set) the window closes itself after a few
# seconds; the program then ends with status 0.
if {[info exists ::env(ORVANE_DEMO_AUTOCLOSE)]} {
    after 4000 {destroy .}
}
