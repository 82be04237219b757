// Message boxes, and the hook through which tests answer them.

#include <QMessageBox>
#include <QPointer>
#include <deque>

#include "toolkit/open_windows.h"
#include "toolkit/testing.h"
#include "toolkit/widgets.h"

namespace toolkit {
namespace {

// Qt titles an untitled box after the application; the program's boxes without a
// title of their own carry none.
class UntitledMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (windowTitle().isEmpty()) clear_system_title(this);
  }
};

std::deque<int>& scripted_answers() {
  static std::deque<int> answers;
  return answers;
}

std::vector<ShownMessageBox>& asked_boxes() {
  static std::vector<ShownMessageBox> boxes;
  return boxes;
}

}  // namespace

int message_box(const Text& text, const std::optional<Text>& title, int style) {
  asked_boxes().push_back({text, title, style});
  if (!scripted_answers().empty()) {
    int answer = scripted_answers().front();
    scripted_answers().pop_front();
    return answer;
  }
  // Owned by the window it is opened from, which keeps it above that window; should
  // that window go first, it takes the box with it and the answer is No.
  QPointer<QMessageBox> box = new UntitledMessageBox(opener_of({}));
  box->setText(displayed_lines(platform::qstring_from_text(text)));
  box->setWindowTitle(title ? platform::qstring_from_text(*title) : QString());
  if (style == kYesNoQuestionBox) {
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
  }
  int answer = box->exec();
  delete box;
  if (style == kYesNoQuestionBox) return answer == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
  return kAnswerOk;
}

void answer_next_message_box(int answer) { scripted_answers().push_back(answer); }
const std::vector<ShownMessageBox>& message_boxes_asked() { return asked_boxes(); }
void clear_message_boxes_asked() { asked_boxes().clear(); }

}  // namespace toolkit
