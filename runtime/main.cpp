#include <tcl.h>
#include <tk.h>

int main(int, char **argv) {
    Tcl_FindExecutable(argv[0]);
    return 0;
}
