#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "UiTest.h"
#include "app/App.h"
#include "ui/AboutWindow.h"
#include "ui/MainToolbar.h"
#include "ui/MainWindow.h"

namespace plugwell::test {
using namespace Qt::Literals::StringLiterals;

class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture = std::make_unique<UiFixture>(); }
    void cleanup() { m_fixture.reset(); }

    void showsNameVersionAndNotice() {
        AboutWindow* about = App::instance()->aboutWindow();
        const QStringList lines = about->label()->text().split(u'\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], u"Plugwell"_s);
        QCOMPARE(lines[1], QString());
        QCOMPARE(lines[2], u"Version: 1.2.2 (27)"_s);
        QVERIFY(lines[3].startsWith(u"©"_s));
        QCOMPARE(lines[4], QString());
        QCOMPARE(lines[5], QString());
    }

    void keepsItsDesignedFrame() {
        AboutWindow* about = App::instance()->aboutWindow();
        QCOMPARE(about->windowTitle(), u"About Plugwell…"_s);
        QCOMPARE(about->size(), QSize(278, 257));
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QCOMPARE(about->logo()->geometry(), QRect(107, 20, 64, 64));
        QCOMPARE(about->label()->geometry(), QRect(20, 96, 238, 141));
        QVERIFY(about->label()->alignment() & Qt::AlignHCenter);
        QCOMPARE(about->windowModality(), Qt::WindowModal);
        QCOMPARE(about->parentWidget(), App::instance()->mainWindow());
    }

    void logoPaintsTheApplicationIcon() {
        const QImage icon(u":/icon.png"_s);
        QCOMPARE(icon.size(), QSize(512, 512));
        AboutWindow* about = App::instance()->aboutWindow();
        const QImage logo = about->logo()->grab().toImage();
        // The middle of the canvas shows the icon's opaque artwork, not the window behind it.
        const QColor middle = logo.pixelColor(logo.width() / 2, logo.height() / 4);
        QCOMPARE(middle.alpha(), 255);
        QVERIFY2(middle != about->palette().color(QPalette::Window), qPrintable(middle.name()));
        about->deleteLater();
    }

    void clickClosesItAndTheNextOneIsNew_data() {
        QTest::addColumn<bool>("fromToolbar");
        QTest::newRow("toolbar About") << true;
        QTest::newRow("About Plugwell… menu item") << false;
    }
    void clickClosesItAndTheNextOneIsNew() {
        QFETCH(bool, fromToolbar);
        MainWindow* window = App::instance()->mainWindow();
        for (int round = 0; round < 2; ++round) {
            QPointer<AboutWindow> shown;
            QString version;
            bool survivedEscape = false;
            whenModalShown([&](QWidget* widget) {
                shown = qobject_cast<AboutWindow*>(widget);
                QVERIFY(shown != nullptr);
                version = shown->label()->text().section(u'\n', 2, 2);
                QTest::keyClick(shown, Qt::Key_Escape);
                survivedEscape = shown->isVisible();
                QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(10, 240));
            });
            if (fromToolbar) {
                window->toolbar()->aboutItem()->trigger();
            } else {
                window->aboutMenuItem()->trigger();
            }
            QCOMPARE(version, u"Version: 1.2.2 (27)"_s);
            QVERIFY(survivedEscape);
            QTRY_VERIFY(shown.isNull());
        }
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(AboutWindowTest);

}  // namespace plugwell::test

#include "AboutWindowTest.moc"
