# The control names of every window, from its description in resources/windows/: one
# header per window, controls/<Window>.h, with a constant per element,
#   controls::MainWindow::超级列表框1   (a toolkit::Control, which converts to a ControlRef)
# and controls::<Window>::window for the window itself. Code and tests name controls
# through these, so a misspelt control, or one that the description does not hold,
# fails to compile. An edit of a description reconfigures the build; a header whose
# text is unchanged keeps its time stamp, so nothing recompiles for nothing.
#
# The element names become C++ identifiers (GCC takes UTF-8 ones). A name that cannot
# be one stops the configuration with the window and the name: the description is
# the place to mend it, since the code names that control too.

#
# zorvo_window_controls(<folder of descriptions> <include folder>) writes
# <include folder>/controls/<Window>.h. Run as a script (cmake -DDESCRIPTIONS=...
# -DOUTPUT=... -P window_controls.cmake) it does the same, for the tests.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# ASCII letters, digits and underscores, and any character beyond ASCII (the compiler
# judges those), not starting with a digit and not a keyword.
function(zorvo_check_identifier name what)
  set(keywords
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
    char16_t char32_t class compl concept const consteval constexpr constinit const_cast
    continue co_await co_return co_yield decltype default delete do double dynamic_cast
    else enum explicit export extern false float for friend goto if inline int long
    mutable namespace new noexcept not not_eq nullptr operator or or_eq private
    protected public register reinterpret_cast requires return short signed sizeof
    static static_assert static_cast struct switch template this thread_local throw
    true try typedef typeid typename union unsigned using virtual void volatile wchar_t
    while xor xor_eq)
  string(REGEX REPLACE "[A-Za-z0-9_]" "" rest "${name}")
  if(name STREQUAL "" OR rest MATCHES "[ -~\t\r\n]" OR name MATCHES "^[0-9]" OR name IN_LIST keywords)
    message(FATAL_ERROR "${what} \"${name}\" cannot name a control in code")
  endif()
endfunction()

function(zorvo_window_controls descriptions_folder include_folder)
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB descriptions ${descriptions_folder}/*.json)
  else()
    # A description added or removed reconfigures the build.
    file(GLOB descriptions CONFIGURE_DEPENDS ${descriptions_folder}/*.json)
  endif()
  foreach(description IN LISTS descriptions)
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${description})
    endif()
    file(READ ${description} json)
    string(JSON window ERROR_VARIABLE error GET "${json}" name)
    if(error)
      message(FATAL_ERROR "${description}: the window has no name: ${error}")
    endif()
    get_filename_component(file_name ${description} NAME_WE)
    if(NOT window STREQUAL file_name)
      message(FATAL_ERROR "${description}: the window is named \"${window}\", not \"${file_name}\"")
    endif()
    zorvo_check_identifier("${window}" "${description}: the window")
    string(JSON count LENGTH "${json}" elements)
    set(members "")
    set(seen ${window} window)
    if(count GREATER 0)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON name GET "${json}" elements ${i} name)
        zorvo_check_identifier("${name}" "${description}: the element")
        if(name IN_LIST seen)
          message(FATAL_ERROR "${description}: the element name \"${name}\" is taken")
        endif()
        list(APPEND seen ${name})
        string(APPEND members "  static constexpr toolkit::Control ${name}{\"${window}\", \"${name}\"};\n")
      endforeach()
    endif()
    file(CONFIGURE OUTPUT ${include_folder}/controls/${window}.h @ONLY CONTENT
"#pragma once
// Made from resources/windows/${window}.json when the build is configured; the
// description is the source, not this file.

#include \"toolkit/toolkit.h\"

namespace controls {

struct ${window} {
  static constexpr toolkit::Control window{\"${window}\", \"\"};
${members}};

}  // namespace controls
")
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  zorvo_window_controls(${DESCRIPTIONS} ${OUTPUT})
endif()
