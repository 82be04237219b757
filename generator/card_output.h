#pragma once
// Click of 写到输出框: after a notice and a confirmation of the output mode, writes
// every card pair of the list into 输出框 and, by the mode, saves the box's text as a
// card text file or exports the list as a workbook, both in the run directory.

void write_to_output_click_handler();
