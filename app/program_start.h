#pragma once
// Binds every handler of the program to its window description.
void bind_all_handlers();
// The program's entry: sets the globals to their start values, loads MainWindow as
// the first window and runs the message loop. Ends the process with exit code 0.
[[noreturn]] void program_start();
