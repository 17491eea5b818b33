// slim_measure: runs one command and reports its wall time and peak memory.
//
//   slim_measure [-i INPUT] [-o OUTPUT] [-e ERRORS] -- COMMAND [ARGUMENT...]
//
// Standard input, output and error of the command come from or go to the
// files named (created or emptied), else they stay as they are. Prints one
// line: the wall time in seconds, the peak resident set size of the command
// in KiB (from wait4, the figure /usr/bin/time -f %M gives), and its exit
// status. Files are opened before the clock starts, so the time covers the
// command alone, from fork to exit.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Redirection {
    const char* path;
    int target;
    int flags;
};

double secondsNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int usage()
{
    std::fputs("usage: slim_measure [-i INPUT] [-o OUTPUT] [-e ERRORS] -- COMMAND [ARGUMENT...]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Redirection redirections[] = {
        {nullptr, STDIN_FILENO, O_RDONLY},
        {nullptr, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC},
        {nullptr, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC},
    };
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        if (at + 1 >= argc)
            return usage();
        if (std::strcmp(argv[at], "-i") == 0)
            redirections[0].path = argv[at + 1];
        else if (std::strcmp(argv[at], "-o") == 0)
            redirections[1].path = argv[at + 1];
        else if (std::strcmp(argv[at], "-e") == 0)
            redirections[2].path = argv[at + 1];
        else
            return usage();
    }
    if (at + 1 >= argc)
        return usage();
    char** command = argv + at + 1;

    int opened[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (redirections[i].path == nullptr)
            continue;
        opened[i] = open(redirections[i].path, redirections[i].flags | O_CLOEXEC, 0666);
        if (opened[i] < 0) {
            std::fprintf(stderr, "slim_measure: can't open %s: %s\n", redirections[i].path, std::strerror(errno));
            return 1;
        }
    }

    double start = secondsNow();
    pid_t child = fork();
    if (child < 0) {
        std::perror("slim_measure: fork");
        return 1;
    }
    if (child == 0) {
        for (int i = 0; i < 3; ++i)
            if (opened[i] >= 0 && dup2(opened[i], redirections[i].target) < 0)
                _exit(126);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usageOfChild{};
    while (wait4(child, &status, 0, &usageOfChild) < 0) {
        if (errno != EINTR) {
            std::perror("slim_measure: wait4");
            return 1;
        }
    }
    double elapsed = secondsNow() - start;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%.6f %ld %d\n", elapsed, usageOfChild.ru_maxrss, code);
    return 0;
}
