# Second start-up script of the test program: records that it ran.
lappend ::orvaneTestStartup orvaneCmds.tcl
