#pragma once
// The program's GUI toolkit on top of Qt Widgets. Windows are built at run time from
// the window descriptions embedded under resources/windows/ (one JSON file per
// window); handlers are bound to events by window, control and event; properties are
// read and written by window, control and property. Every text crossing this
// interface is a program text (GBK); names of windows and controls are the names of
// the descriptions, in UTF-8.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace toolkit {

using platform::Text;

// A control as the generated controls::<Window> constants name it: made from the
// window descriptions when the build is configured, so a control that no description
// holds fails to compile.
struct Control {
  const char* window;
  const char* control;
};

// A control of a window, named as the window description names it. An empty control
// name stands for the window itself. The program names its controls through the
// generated constants only; named() spells a reference out from two texts, for names
// that only a description knows (its close button, its title strip).
struct ControlRef {
  std::string window;
  std::string control;

  ControlRef() = default;
  ControlRef(const Control& c) : window(c.window), control(c.control) {}
  static ControlRef named(std::string window_name, std::string control_name) {
    ControlRef r;
    r.window = std::move(window_name);
    r.control = std::move(control_name);
    return r;
  }
};

// A broken or missing window description, an unknown element, or a binding that the
// description does not carry. The message names the window and the element.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- events --------------------------------------------------------------------

enum class Event {
  Created,            // "created": the window has been built; its timers already run
  Destroying,         // "will be destroyed"
  Clicked,            // "clicked"
  LeftButtonPressed,  // "left button pressed"
  Tick,               // "tick" of a timer
};

using Handler = std::function<void()>;

// Binds a handler; a later bind of the same window, control and event replaces it.
// The control must exist in the window's description and the description must list
// the event for it, else DescriptionError.
void bind(const ControlRef& target, Event event, Handler handler);

// Parses every embedded description and checks it whole: kinds, parents, pictures,
// events, and that every event a description lists has a bound handler. Throws
// DescriptionError naming the window and the element at the first fault.
void check_descriptions();

// ---- windows -------------------------------------------------------------------

enum class Load { Modal, Modeless };

// Loads a window from its description. A window that is open already is not opened
// again: the call returns at once. A modeless load returns once the window is built
// and its creation handler has run. A modal load then waits, in a nested event loop
// in which every other event and timer goes on, until the window has been destroyed.
void load_window(std::string_view window, Load mode);

// Destroys an open window: runs its "will be destroyed" handler, stops its timers and
// removes it. Called from the window's own creation handler, the destruction is
// carried out right after that handler returns (the window is never shown). Does
// nothing for a window that is not open.
//
// A window whose X window another client destroys is lost: the last one loaded goes
// as if destroyed here; one beneath another stays open, unusable. When nothing of
// ours is left on screen the program ends with code 0, as its close buttons end it.
void destroy_window(std::string_view window);
bool is_window_open(std::string_view window);

enum class WindowState { Normal = 0, Minimised = 1, Maximised = 2 };
void set_window_state(std::string_view window, WindowState state);
WindowState window_state(std::string_view window);

// Runs the application's event loop until the program ends; returns its code.
int run_message_loop();
// Ends the program at once with the code, from any depth of nested loops: output is
// flushed and the process leaves; no destructor and no later statement runs.
[[noreturn]] void exit_program(int code);

// ---- properties ----------------------------------------------------------------
// text: the content of an edit box or combo box, the caption of a label, button,
// hyperlink label or check box. A multi-line edit box gives its line breaks as
// "\r\n", as the program's texts carry them.
Text text(const ControlRef& c);
void set_text(const ControlRef& c, const Text& value);
// Adds a text at the end of an edit box's text.
void append_text(const ControlRef& c, const Text& value);

int32_t width(const ControlRef& c);
void set_width(const ControlRef& c, int32_t value);
int32_t height(const ControlRef& c);
void set_height(const ControlRef& c, int32_t value);
bool visible(const ControlRef& c);  // the element's own visibility flag
void set_visible(const ControlRef& c, bool value);
// Check box and radio button: 1 ticked or selected, 0 not.
int32_t check_state(const ControlRef& c);
void set_check_state(const ControlRef& c, int32_t value);
// Tab control: the page shown, from 0.
int32_t current_page(const ControlRef& c);
void set_current_page(const ControlRef& c, int32_t page);

// Progress: any control with a maximum and a position (a progress bar, a slider).
// On a control of another kind the write does nothing.
void set_maximum(const ControlRef& c, int32_t value);
void set_position(const ControlRef& c, int32_t value);

// The object behind a non-visual element ("external database"): empty when the window
// is built, filled by the layer that serves the element, and dropped with the window.
std::any& element_object(const ControlRef& c);

// ---- message boxes -------------------------------------------------------------

enum MessageBoxStyle : int { kPlainBox = 0, kYesNoQuestionBox = 36 };
enum MessageBoxAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

// Shows a box and waits for its answer (other events and timers go on meanwhile).
// Style 0: text and an OK button; style 36: Yes and No buttons with a question icon.
int message_box(const Text& text, const std::optional<Text>& title, int style);

// ---- other platform services ---------------------------------------------------

// Every window and box carries the picture of this picture box as its icon.
void set_program_icon(const ControlRef& picture_box);

// Opens a web address in the default browser. Returns false when it could not.
bool open_web_address(const Text& address);

}  // namespace toolkit
