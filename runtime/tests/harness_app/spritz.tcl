# Last start-up script of the test program: runs the test script named by
# ORVANE_TEST_SCRIPT and writes everything it reports to the file named by
# ORVANE_TEST_RESULT (Tk's console holds the standard channels), then exits.
lappend ::orvaneTestStartup spritz.tcl

namespace eval ::orvaneTest {
    # Runs this test program again with another script and its words;
    # returns what that script wrote to its result file. The child's exit
    # status is in ::orvaneTest::childStatus.
    proc runChild {script args} {
        variable childStatus
        set result [file join [pwd] child-result-[incr ::orvaneTest::childCount].txt]
        file delete $result
        set saved [array get ::env ORVANE_TEST_*]
        set ::env(ORVANE_TEST_SCRIPT) $script
        set ::env(ORVANE_TEST_RESULT) $result
        set childStatus [catch {exec [info nameofexecutable] {*}$args 2>@1} output options]
        if {$childStatus} {
            set childStatus [lindex [dict get $options -errorcode] end]
        }
        array set ::env $saved
        if {![file exists $result]} {
            return -code error "child wrote no result; output: $output"
        }
        set f [open $result]
        set text [read $f]
        close $f
        return $text
    }
}
set ::orvaneTest::childCount 0

if {[info exists ::env(ORVANE_TEST_SCRIPT)] && [info exists ::env(ORVANE_TEST_RESULT)]} {
    set ::orvaneTest::out [open $::env(ORVANE_TEST_RESULT) w]
    fconfigure $::orvaneTest::out -buffering line
    if {[catch {
        package require tcltest 2
        tcltest::outputChannel $::orvaneTest::out
        tcltest::errorChannel $::orvaneTest::out
        uplevel #0 [list source $::env(ORVANE_TEST_SCRIPT)]
    } message options]} {
        puts $::orvaneTest::out "ORVANE-TEST-ERROR: $message"
        puts $::orvaneTest::out [dict get $options -errorinfo]
    }
    puts $::orvaneTest::out "ORVANE-TEST-END"
    close $::orvaneTest::out
    exit 0
}
