#include "link/ui/InputBlocker.h"
#include "tests/link/RealInput.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A window of one button that counts the clicks reaching it.
class CountingWindow
{
public:
    explicit CountingWindow(const char* text) : button_(text)
    {
        QObject::connect(&button_, &QPushButton::clicked, [this] { ++clicks; });
        button_.show();
    }
    QWidget* Window() { return &button_; }
    void Click() { link_ui_test::RealClick(&button_); }

    int clicks = 0;

private:
    QPushButton button_;
};

} // namespace

// A window that was visible when one blocker was made, and that a newer blocker keeps, is
// the newer one's to let through; the older decides again once the newer is gone.
TEST(InputBlockerTest, TheNewestBlockerDecides)
{
    CountingWindow main("Delete");
    CountingWindow dialog("OK");
    {
        const InputBlocker older(nullptr);
        {
            const InputBlocker newer(dialog.Window());
            main.Click();
            dialog.Click();
            EXPECT_EQ(main.clicks, 0);
            EXPECT_EQ(dialog.clicks, 1) << "the newer blocker keeps it";
        }
        dialog.Click();
        EXPECT_EQ(dialog.clicks, 1) << "the older blocker holds it still again";
    }
    main.Click();
    dialog.Click();
    EXPECT_EQ(main.clicks, 1);
    EXPECT_EQ(dialog.clicks, 2);
}
