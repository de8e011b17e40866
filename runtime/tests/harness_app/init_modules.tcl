# First start-up script of the test program: records that it ran.
set ::orvaneTestStartup [list init_modules.tcl]
