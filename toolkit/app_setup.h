#pragma once
namespace toolkit {
// Once after the QApplication exists: embedded resources, font substitution
// ("微软雅黑" resolves to an installed CJK face).
void setup_application();
}  // namespace toolkit
