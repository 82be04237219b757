#pragma once
// The generator page of MainWindow: binds its three drawn buttons.

void bind_generator_handlers();
