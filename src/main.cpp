// The desktop program: start-up over the GTK/WebKitGTK shell.

#include <string>
#include <vector>

#include "app/app_run.h"
#include "common/allocator.h"
#include "platform/gtk/gtk_shell.h"

int main(int argc, char** argv) {
    fennimar::tune_allocator();
    auto shell = fennimar::gtk_shell_create();
    fennimar::app_run(*shell, std::vector<std::string>(argv, argv + argc));
}
