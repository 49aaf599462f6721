// The desktop program: start-up over the GTK/WebKitGTK shell.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_run.h"
#include "common/allocator.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/x11_pointer.h"

int main(int argc, char** argv) {
    fennimar::tune_allocator();
    auto shell = fennimar::gtk_shell_create();
    fennimar::App app;
    auto ran = fennimar::app_run(app, *shell, std::vector<std::string>(argv, argv + argc),
                                 std::make_shared<fennimar::X11Pointer>());

    // Start-up's failure is one line on stderr and status 101.
    int status = 101;
    if (ran)
        status = *ran;
    else
        std::fprintf(stderr, "%s\n", ran.error().c_str());
    // Background threads may still run: close the database under its lock, then end without
    // static destructors (or app's) racing them.
    app.close();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
