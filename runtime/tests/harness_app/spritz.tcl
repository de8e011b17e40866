# Last start-up script of the test program: runs the test script named by
# ORVANE_TEST_SCRIPT and writes everything it reports to the file named by
# ORVANE_TEST_RESULT (Tk's console holds the standard channels), then exits.
lappend ::orvaneTestStartup spritz.tcl

namespace eval ::orvaneTest {
    # Runs this test program again with another script and its words;
    # returns what that script wrote to $::orvaneTest::out. The child's
    # exit status is left in ::orvaneTest::childStatus.
    proc runChild {script args} {
        variable childStatus
        variable resultFile
        set result [file join [file dirname $resultFile] child-[incr ::orvaneTest::childCount].txt]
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
        file delete $result
        if {[string first ORVANE-TEST-ERROR $text] >= 0} {
            return -code error "child script failed: $text"
        }
        return [string map [list "ORVANE-TEST-END\n" ""] $text]
    }
}
set ::orvaneTest::childCount 0

if {[info exists ::env(ORVANE_TEST_SCRIPT)] && [info exists ::env(ORVANE_TEST_RESULT)]} {
    set ::orvaneTest::resultFile $::env(ORVANE_TEST_RESULT)
    close [open $::orvaneTest::resultFile w]
    # Every writer appends, so tcltest's channels and ours share the file.
    set ::orvaneTest::out [open $::orvaneTest::resultFile a]
    fconfigure $::orvaneTest::out -buffering line
    # tcltest's cleanupTests ends a Tk application with [exit]: turn that
    # into an error this driver recognises, so it can finish the report.
    rename ::exit ::orvaneTest::exit
    proc ::exit {{status 0}} {
        return -code error -errorcode [list ORVANE_TEST EXIT $status] "exit $status"
    }
    if {[catch {
        package require tcltest 2
        tcltest::configure -outfile $::orvaneTest::resultFile -errfile $::orvaneTest::resultFile
        uplevel #0 [list source $::env(ORVANE_TEST_SCRIPT)]
    } message options] && [lrange [dict get $options -errorcode] 0 1] ne {ORVANE_TEST EXIT}} {
        puts $::orvaneTest::out "ORVANE-TEST-ERROR: $message"
        puts $::orvaneTest::out [dict get $options -errorinfo]
    }
    catch {flush [tcltest::outputChannel]}
    catch {flush [tcltest::errorChannel]}
    puts $::orvaneTest::out "ORVANE-TEST-END"
    close $::orvaneTest::out
    ::orvaneTest::exit 0
}
