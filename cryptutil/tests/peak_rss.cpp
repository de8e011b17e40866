// Runs a program and writes the peak resident set size of that process, in
// KiB as the kernel accounts it, to a report file; exits with its status.
// Spawned without copying this process's memory, so the figure is the
// program's own (plus at most this small process's).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_rss REPORT-FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    pid_t child;
    if (int error = posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ)) {
        std::fprintf(stderr, "peak_rss: %s: %s\n", argv[2], std::strerror(error));
        return 127;
    }
    int status;
    rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("peak_rss: wait4");
            return 127;
        }
    }
    FILE *report = std::fopen(argv[1], "w");
    if (!report || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
        std::perror("peak_rss: report file");
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
