// The login window driven through its controls: rejected and successful logins, the
// files a login leaves, the remembered login, the join and close buttons, the boxes.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "controls/LoginFailedBox.h"
#include "controls/LoginSucceededBox.h"
#include "controls/LoginWindow.h"
#include "controls/MainWindow.h"
#include "app/program_start.h"
#include "login/settings.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "toolkit/toolkit.h"
#include "window_steps.h"

using platform::gbk;
using toolkit::ControlRef;
using toolkit::Load;
namespace fs = std::filesystem;
using window_steps::click;
using window_steps::when_open;

namespace {

const ControlRef kUserName{controls::LoginWindow::用户名};
const ControlRef kPassword{controls::LoginWindow::密码};
const ControlRef kLoginButton{controls::LoginWindow::超级按钮1};
const ControlRef kJoinButton{controls::LoginWindow::加入我们};
const ControlRef kCloseButton{controls::LoginWindow::关闭};
const ControlRef kFailedBack{controls::LoginFailedBox::返回};
const ControlRef kSucceededBack{controls::LoginSucceededBox::返回};
const ControlRef kWelcome{controls::MainWindow::用户名字};

// Low counts: these hashes only have to be made and checked quickly.
constexpr uint32_t kTestIterations = 10;

// Pure ASCII, so its bytes are the same in GBK and it needs no conversion. It serves as a valid
// user name, and with one letter cut off as an invalid one, so a length limit in the control, the
// comparison or the name file would show up.
const std::string kLongName(5000, 'n');

// Gives each test its own run directory and known accounts. Settings and run directory are global
// to the program, so both are set before the handlers are bound and put back afterwards.
class LoginWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_dir_ = test_support::make_temp_dir("zorvo-login");
    ASSERT_FALSE(run_dir_.empty());
    platform::set_run_directory_for_tests(run_dir_);
    login::LoginSettings settings;
    // "dup" appears twice with different passwords on purpose: the tests expect 111111111111 to be
    // accepted and 222222 to be refused, so the first account of a name is the one that counts.
    for (auto [user, password] : {std::pair{gbk("user1"), gbk("1234567")},
                                  std::pair{gbk("张三"), gbk("654321")},
                                  std::pair{gbk("dup"), gbk("111111111111")},
                                  std::pair{gbk("dup"), gbk("222222")},
                                  std::pair{kLongName, gbk("7654321")}}) {
      std::optional<login::LoginAccount> account = login::make_account(user, password, kTestIterations);
      ASSERT_TRUE(account);
      settings.accounts.push_back(*account);
    }
    login::set_login_settings_for_tests(settings);
    restart();
  }
  // Steps still waiting for a window may refer to locals of the finished test, so they are dropped
  // before the windows are torn down. The folder goes last, once the run directory no longer
  // points to it.
  void TearDown() override {
    window_steps::cancel_pending();
    test_support::reset_toolkit();
    login::set_login_settings_for_tests({});
    platform::set_run_directory_for_tests(std::nullopt);
    fs::remove_all(run_dir_);
  }

  // As at a fresh start of the program: no window open, every handler bound.
  void restart() {
    window_steps::cancel_pending();
    test_support::reset_toolkit();
    bind_all_handlers();
  }

  // Without a name this is the data folder itself, which lets a test check that not even the
  // folder was created.
  fs::path data_path(const char* name = nullptr) const {
    fs::path p = fs::path(run_dir_) / "Revozar";
    return name ? p / name : p;
  }
  // File names here are UTF-8 but read_file takes GBK paths, hence the conversion. A file that
  // can't be read gives nullopt, which is unequal to an empty string, so comparing with "" also
  // proves that the file exists.
  std::optional<std::string> file_bytes(const char* name) const {
    return platform::read_file(platform::gbk_from_utf8(data_path(name).string()));
  }
  // Directory iteration has no fixed order, so the names are sorted by their bytes: 用户名.ini starts
  // with E7 and comes before 验证成功, which starts with E9. A missing folder throws and fails the
  // test.
  std::vector<std::string> entries(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts the program's main window and logs in from inside its wait for the login
  // window; the success box is answered by `answer_box`. Returns once MainWindow's
  // creation handler has finished.
  void log_in_through_main_window(const platform::Text& user, const platform::Text& password,
                                  std::function<void()> answer_box = [] { click(kSucceededBack); }) {
    // Both steps are registered before the action that triggers them: load_window does not come
    // back until the login is over, and the click does not come back until the box is answered.
    // Registered afterwards, they would never get a turn.
    when_open("LoginWindow", [=] {
      toolkit::set_text(kUserName, user);
      toolkit::set_text(kPassword, password);
      when_open("LoginSucceededBox", answer_box);
      click(kLoginButton);
    });
    toolkit::load_window("MainWindow", Load::Modeless);
  }

  std::string run_dir_;
};

// All cases share one run directory, in which no data folder may ever appear. Each starts from
// restart(), so text or windows from one case can't reach the next.
TEST_F(LoginWindowTest, RejectedLoginsShowTheFailedBoxAndChangeNothing) {
  struct Case {
    const char* name;
    std::optional<platform::Text> user;  // nothing: the initial text stays in place
    platform::Text password;
  };
  // Some passwords are right for another account: 654321 belongs to 张三 and 222222 to the second
  // "dup". A check that matched name and password independently, or went on to later accounts of
  // the same name, would let them in.
  const Case cases[] = {
      {"letter case differs", gbk("User1"), gbk("1234567")},
      {"leading blank", gbk(" user1"), gbk("1234567")},
      {"trailing blank", gbk("user1 "), gbk("1234567")},
      {"blank in the password", gbk("user1"), gbk("1234567 ")},
      {"empty password", gbk("user1"), ""},
      {"wrong password", gbk("user1"), gbk("1234568")},
      {"another account's password", gbk("user1"), gbk("654321")},
      {"double-byte name, wrong password", gbk("张三"), gbk("1234567")},
      {"initial text left in place", std::nullopt, gbk("1234567")},
      {"empty user name", "", ""},
      {"second account of the same name", gbk("dup"), gbk("222222")},
      {"very long name, cut short by one", kLongName.substr(1), gbk("7654321")},
  };
  for (const Case& c : cases) {
    restart();
    toolkit::load_window("LoginWindow", Load::Modeless);
    if (c.user) toolkit::set_text(kUserName, *c.user);
    toolkit::set_text(kPassword, c.password);
    // Read back from the control instead of taken from the case, because a case without a user
    // name keeps an initial text that the table does not know.
    const platform::Text typed_user = toolkit::text(kUserName);

    // A second press repeats the same check with the same outcome.
    for (int press = 1; press <= 2; ++press) {
      // Recorded inside the step, since the failed box exists only while the click is running. The
      // flag starts false for each press, so it also catches a box that never opened.
      bool login_window_open_beneath = false;
      when_open("LoginFailedBox", [&] {
        login_window_open_beneath = toolkit::is_window_open("LoginWindow");
        click(kFailedBack);
      });
      click(kLoginButton);
      EXPECT_FALSE(toolkit::is_window_open("LoginFailedBox")) << c.name;
      EXPECT_TRUE(login_window_open_beneath) << c.name;
    }
    EXPECT_TRUE(toolkit::is_window_open("LoginWindow")) << c.name;
    EXPECT_FALSE(toolkit::is_window_open("LoginSucceededBox")) << c.name;
    EXPECT_EQ(toolkit::text(kUserName), typed_user) << c.name;
    EXPECT_EQ(toolkit::text(kPassword), c.password) << c.name;
    // Checks the folder and not only its files: a rejected login must not even create it.
    EXPECT_FALSE(fs::exists(data_path())) << c.name;
  }
}

TEST_F(LoginWindowTest, SuccessfulLoginsWriteBothFilesWholeAndGreetTheUser) {
  struct Case {
    const char* name;
    platform::Text user;
    platform::Text password;
  };
  // In this order, in one run directory: each login replaces what the one before left.
  const Case cases[] = {
      {"very long name", kLongName, gbk("7654321")},
      {"first of two accounts of the same name", gbk("dup"), gbk("111111111111")},
      {"double-byte name", gbk("张三"), gbk("654321")},
      {"shorter name than the file holds", gbk("user1"), gbk("1234567")},
  };
  for (const Case& c : cases) {
    restart();
    fs::remove(data_path("验证成功"));
    int page_timer_ticks = 0;
    toolkit::bind(controls::MainWindow::进程ID获取, toolkit::Event::Tick, [&] { ++page_timer_ticks; });

    bool files_written_before_the_box = false;
    log_in_through_main_window(c.user, c.password, [&] {
      files_written_before_the_box = fs::exists(data_path("验证成功")) &&
                                     file_bytes("用户名.ini") == c.user &&
                                     toolkit::is_window_open("LoginWindow");
      test_support::wait_until([&] { return page_timer_ticks >= 3; }, 2000);
      click(kSucceededBack);
    });

    EXPECT_TRUE(files_written_before_the_box) << c.name;
    EXPECT_GE(page_timer_ticks, 3) << c.name << ": the page timers stood still during the login";
    EXPECT_FALSE(toolkit::is_window_open("LoginWindow")) << c.name;
    EXPECT_FALSE(toolkit::is_window_open("LoginSucceededBox")) << c.name;
    EXPECT_EQ(file_bytes("验证成功"), std::string()) << c.name;
    EXPECT_EQ(file_bytes("用户名.ini"), c.user) << c.name;
    EXPECT_EQ(entries(data_path()), (std::vector<std::string>{"用户名.ini", "验证成功"})) << c.name;
    EXPECT_EQ(toolkit::text(kWelcome), gbk("欢迎用户：") + c.user) << c.name;
    EXPECT_EQ(toolkit::height(controls::MainWindow::选择夹1), 570) << c.name;
  }
}

TEST_F(LoginWindowTest, RememberedLoginSkipsTheLoginWindowWithoutInput) {
  // A marker with content and no user name file: only the marker's existence counts.
  fs::create_directories(data_path());
  ASSERT_TRUE(platform::write_file(platform::gbk_from_utf8(data_path("验证成功").string()), "x"));

  int login_window_shown = 0;
  struct ShowSpy : QObject {
    int* count;
    explicit ShowSpy(int* c) : count(c) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && o->objectName() == QLatin1String("LoginWindow")) ++*count;
      return false;
    }
  } spy(&login_window_shown);
  qApp->installEventFilter(&spy);
  toolkit::load_window("MainWindow", Load::Modeless);  // returns with nobody typing
  qApp->removeEventFilter(&spy);

  EXPECT_EQ(login_window_shown, 0);
  EXPECT_FALSE(toolkit::is_window_open("LoginWindow"));
  EXPECT_EQ(toolkit::text(kWelcome), gbk("欢迎用户："));
  EXPECT_EQ(toolkit::height(controls::MainWindow::选择夹1), 570);
  EXPECT_EQ(file_bytes("验证成功"), "x");
  EXPECT_EQ(entries(data_path()), std::vector<std::string>{"验证成功"});
}

TEST_F(LoginWindowTest, UnwritableDataFolderStillCompletesTheLogin) {
  // A file where the data folder belongs defeats the folder and both writes, whoever
  // runs the test.
  ASSERT_TRUE(platform::write_file(platform::gbk_from_utf8(data_path().string()), "not a folder"));
  bool box_shown = false;
  log_in_through_main_window(gbk("user1"), gbk("1234567"), [&] {
    box_shown = true;
    click(kSucceededBack);
  });
  EXPECT_TRUE(box_shown);
  EXPECT_FALSE(toolkit::is_window_open("LoginWindow"));
  // The name is missing although user1 logged in: the greeting comes from the name file, not from
  // the login window, and that file could not be written.
  EXPECT_EQ(toolkit::text(kWelcome), gbk("欢迎用户："));
  EXPECT_EQ(entries(run_dir_), std::vector<std::string>{"Revozar"});  // no half-written file
  EXPECT_EQ(platform::read_file(platform::gbk_from_utf8(data_path().string())), "not a folder");

  // The next start asks again.
  restart();
  bool asked_again = false;
  // Since no marker was left, the main window waits for a login once more. Destroying the login
  // window ends that wait without one, so load_window can return.
  when_open("LoginWindow", [&] {
    asked_again = true;
    toolkit::destroy_window("LoginWindow");
  });
  toolkit::load_window("MainWindow", Load::Modeless);
  EXPECT_TRUE(asked_again);
}

// A box may vanish without its button being pressed. The waiting click must still return, with the
// login window staying after a failure and closing after a success.
TEST_F(LoginWindowTest, BoxesDestroyedWithoutTheirButtonLeadOnAsTheButtonDoes) {
  toolkit::load_window("LoginWindow", Load::Modeless);
  toolkit::set_text(kUserName, gbk("user1"));
  toolkit::set_text(kPassword, gbk("wrong"));
  when_open("LoginFailedBox", [] { toolkit::destroy_window("LoginFailedBox"); });
  click(kLoginButton);
  EXPECT_TRUE(toolkit::is_window_open("LoginWindow"));
  EXPECT_FALSE(toolkit::is_window_open("LoginFailedBox"));

  // The first half leaves the login window open, so the second needs a fresh start.
  restart();
  log_in_through_main_window(gbk("user1"), gbk("1234567"),
                             [] { toolkit::destroy_window("LoginSucceededBox"); });
  EXPECT_FALSE(toolkit::is_window_open("LoginWindow"));
  EXPECT_EQ(toolkit::text(kWelcome), gbk("欢迎用户：user1"));
}

TEST_F(LoginWindowTest, SettingsFileReadAtStartDecidesTheAccounts) {
  std::optional<login::LoginAccount> account =
      login::make_account(gbk("user1"), gbk("1234567"), login::kMinIterations);
  ASSERT_TRUE(account);
  login::LoginSettings settings;
  settings.accounts.push_back(*account);
  const std::string valid = login::serialize_login_settings(settings);
  // A valid first account followed by a broken one: the whole file is refused.
  std::string broken = valid;
  broken.insert(broken.find(']'), R"(, {"user_name": "user2", "scheme": "pbkdf2-sha256",
      "iterations": 10, "salt": "00", "hash": "00"})");

  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool accepted;
  };
  const Case cases[] = {
      {"valid file", valid, true},
      {"one broken account", broken, false},
      {"not JSON", "{\"accounts\": [", false},
      {"no file", std::nullopt, false},
  };
  for (const Case& c : cases) {
    restart();
    fs::remove_all(data_path());
    fs::remove(fs::path(run_dir_) / "zorvo.settings");
    if (c.file) {
      ASSERT_TRUE(platform::write_file(login::settings_path(), *c.file));
    }
    login::load_settings_at_start();
    EXPECT_EQ(login::login_settings_error().empty(), c.accepted) << c.name << ": " << login::login_settings_error();

    bool rejected = false, accepted = false;
    when_open("LoginWindow", [&] {
      toolkit::set_text(kUserName, gbk("user1"));
      toolkit::set_text(kPassword, gbk("1234567"));
      when_open("LoginFailedBox", [&] { rejected = true; click(kFailedBack); });
      when_open("LoginSucceededBox", [&] { accepted = true; click(kSucceededBack); });
      click(kLoginButton);
      toolkit::destroy_window("LoginWindow");  // after a rejected login, to end the wait
    });
    toolkit::load_window("MainWindow", Load::Modeless);
    EXPECT_EQ(accepted, c.accepted) << c.name;
    EXPECT_EQ(rejected, !c.accepted) << c.name;
    EXPECT_EQ(fs::exists(data_path("验证成功")), c.accepted) << c.name;
  }
}

// Stands in for the default browser: records each address handed to it.
class BrowserSpy : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  // Qt calls this slot by the name "open" given to setUrlHandler, so name and signature must stay
  // as they are. That lookup needs Q_OBJECT and the .moc include at the end.
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(LoginWindowTest, JoinOpensOnlyAnHttpOrHttpsAddressOncePerClick) {
  BrowserSpy browser;
  // The schemes that must be refused are caught as well, so a wrong attempt to open one is
  // recorded here instead of starting a real program.
  const char* schemes[] = {"http", "https", "file", "ftp", "mailto", "javascript"};
  for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &browser, "open");

  struct Case {
    const char* name;
    const char* address;
    bool opens;
  };
  const Case cases[] = {
      {"https", "https://example.com/join?group=1", true},
      {"http", "http://example.com/", true},
      {"file", "file:///etc/passwd", false},
      {"javascript", "javascript:alert(1)", false},
      {"empty setting", "", false},
  };
  for (const Case& c : cases) {
    restart();
    browser.opened.clear();
    // Works on a copy of the current settings, so the accounts stay and just the address changes.
    login::LoginSettings settings = login::login_settings();
    settings.web_address = c.address;
    login::set_login_settings_for_tests(settings);
    toolkit::load_window("LoginWindow", Load::Modeless);
    toolkit::set_text(kUserName, gbk("user1"));
    click(kJoinButton);
    click(kJoinButton);
    std::vector<QUrl> expected;
    // Two clicks must give exactly two entries; for a refused address the list stays empty.
    if (c.opens) expected.assign(2, QUrl(QString::fromLatin1(c.address)));
    EXPECT_EQ(browser.opened, expected) << c.name;
    EXPECT_TRUE(toolkit::is_window_open("LoginWindow")) << c.name;
    EXPECT_EQ(toolkit::text(kUserName), gbk("user1")) << c.name;
  }
  // The handlers point to the local browser object and would outlive it if they were left
  // registered.
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(LoginWindowTest, CloseEndsTheProgramWithCodeZeroAndWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this test again from its start in a new process, where SetUp makes
  // another temporary folder. Both processes need the same one, or the checks at the end would
  // look at a folder the closing program never used.
  run_dir_ = window_steps::shared_folder(run_dir_);
  platform::set_run_directory_for_tests(run_dir_);
  // The exit has to happen inside the click. If control came back, the abort would end the process
  // by a signal, which is no exit with code 0. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        when_open("LoginWindow", [] {
          // Right credentials typed, yet closing must not log in.
          toolkit::set_text(kUserName, gbk("user1"));
          toolkit::set_text(kPassword, gbk("1234567"));
          click(kCloseButton);
        });
        toolkit::load_window("MainWindow", Load::Modeless);
        std::abort();  // the creation handler never resumes
      },
      ::testing::ExitedWithCode(0), "");
  window_steps::end_shared_folder();
  EXPECT_FALSE(fs::exists(data_path()));
  EXPECT_EQ(entries(run_dir_), std::vector<std::string>{});
}

}  // namespace

#include "login_window_test.moc"
