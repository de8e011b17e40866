# First start-up script of the test program: records that it ran.
set ::orvaneTestStartup [list init_modules.tcl]
# Tcl's modules (msgcat, tcltest, ...) from the archive's library as well.
tcl::tm::path add [file join $tcl_library tcl8]
