#pragma once
// Excel 97 workbook writer (BIFF8 records in a compound file): one worksheet whose
// first row holds the column names and whose other rows hold the data, every cell a
// text cell. This is what the database connection's Excel 8.0 target writes.

#include <optional>
#include <string>
#include <vector>

namespace workbook {

// Largest sheet the format holds: 65,536 rows (the header row and 65,535 data rows)
// of 256 columns; a cell text holds at most 32,767 UTF-16 code units.
inline constexpr size_t kWorkbookMaxDataRows = 65535;
inline constexpr size_t kWorkbookMaxColumns = 256;
inline constexpr size_t kWorkbookMaxTextUnits = 32767;

// Whether Excel accepts `name` (UTF-8) as a sheet name: 1 to 31 characters, none of
// : \ * ? / [ ] or the control characters 0 and 3, not starting or ending with '.
bool is_valid_sheet_name(const std::string& name_utf8, std::string* error = nullptr);

// The whole file. Texts are UTF-8; an empty text becomes a blank cell. Nothing, with a
// reason in `error`, when the sheet name is refused or the sheet exceeds the limits.
std::optional<std::string> build_workbook(const std::string& sheet_name_utf8,
                                          const std::vector<std::string>& header_utf8,
                                          const std::vector<std::vector<std::string>>& rows_utf8,
                                          std::string* error);

}  // namespace workbook
