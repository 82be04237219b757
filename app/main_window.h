#pragma once
// MainWindow: its creation handler and the three navigation links.

void bind_main_window_handlers();

void main_window_creation_handler();
void user_link_handler();
void generator_link_handler();
void process_link_handler();
