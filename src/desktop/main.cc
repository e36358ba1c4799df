// Quorvel Workspace for desktop. Command-line arguments are ignored.
#include "desktop/startup.h"

int main() { quorvel::desktop::run(); }
