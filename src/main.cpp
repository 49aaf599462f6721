// The desktop program: start-up over the GTK/WebKitGTK shell.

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

    fennimar::app_exit(app, ran);
}
