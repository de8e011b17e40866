# Demonstration application: a window that lists the members of the
# application's own archive, read from the mount with the zvfs commands,
# and shows the details of the member chosen.
namespace eval ::demo {
    proc showMember {} {
        set selection [.members curselection]
        if {$selection eq ""} return
        set path [.members get [lindex $selection 0]]
        lassign [zvfs::info $path] archive size compressed offset
        .detail configure -text [format "%s\n%d bytes, %d stored, local header at %d" \
            $path $size $compressed $offset]
    }
}

wm title . $::demo::title
set paths [lsort [zvfs::list]]
# The list of zvfs::mount without arguments cannot be read in pairs: the
# program's own mount point is the empty text. Each archive that holds a
# member is asked for its mount point instead.
set mounts {}
set archives {}
foreach path $paths {
    set archive [lindex [zvfs::info $path] 0]
    if {$archive ni $archives} {
        lappend archives $archive
        set mountPoint [zvfs::mount $archive]
        lappend mounts "[expr {$mountPoint eq "" ? "/" : $mountPoint}] <- $archive"
    }
}
ttk::label .facts -justify left -text [join [list \
    "Tcl [info patchlevel], Tk $tk_patchLevel" \
    "Program: [info nameofexecutable]" \
    "Mounted archives: [expr {$mounts eq "" ? "none" : [join $mounts {, }]}]" \
    "Members of the application archive: [llength $paths]" \
    "Tcl library: $tcl_library, Tk library: $tk_library" \
    "Command line: $argc word(s): $argv"] \n]
listbox .members -height 18 -width 60 -yscrollcommand {.scroll set}
ttk::scrollbar .scroll -command {.members yview}
ttk::label .detail -text "Choose a member to see its entry." -justify left
ttk::button .quit -text Quit -command {destroy .}
.members insert end {*}$paths
bind .members <<ListboxSelect>> ::demo::showMember

grid .facts -columnspan 2 -sticky w -padx 8 -pady 8
grid .members .scroll -sticky nsew -padx {8 0}
grid .detail -columnspan 2 -sticky w -padx 8 -pady 4
grid .quit -columnspan 2 -pady 8
grid columnconfigure . 0 -weight 1
grid rowconfigure . 1 -weight 1
