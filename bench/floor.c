/* The least a supervisor can be: the bench's floor for memory, CPU and
 * descriptors. Usage: floor PROGRAM COUNT
 * Waits for one byte on stdin (the bench's "Start All"), then fork/execs COUNT
 * copies of PROGRAM, waits for them and starts again any that ends. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MaxChildren = 1024 };

static pid_t start(const char *program)
{
    const pid_t pid = fork();
    if (pid == 0) {
        char *const argv[] = {(char *)program, NULL};
        execv(program, argv);
        _exit(127);
    }
    return pid;
}

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const char *program = argv[1];
    const int count = atoi(argv[2]);
    if (count < 1 || count > MaxChildren)
        return 2;

    char trigger;
    if (read(STDIN_FILENO, &trigger, 1) != 1)
        return 1;
    /* The servers get no stdin, as wardix's do. */
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0)
        return 1;
    close(null);

    static pid_t children[MaxChildren];
    for (int i = 0; i < count; ++i)
        children[i] = start(program);
    for (;;) {
        const pid_t ended = wait(NULL);
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            if (children[i] == ended)
                children[i] = start(program);
        }
    }
}
