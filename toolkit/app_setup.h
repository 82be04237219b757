#pragma once
namespace toolkit {
// Once after the QApplication exists: embedded resources, font substitution
// ("微软雅黑" resolves to an installed CJK face), Qt's own Chinese translation.
void setup_application();
}  // namespace toolkit
