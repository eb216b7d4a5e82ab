/*
 * Checks the about window that App hands out: its text, layout and logo, and how it opens and
 * closes. Qt Test runs init before and cleanup after every test function, so each test gets a
 * fresh UiFixture. The closing test opens the window through the main window's toolbar and menu
 * items. whenModalShown acts on the window once it appears as a modal.
 */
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

    void saysWhatTheAppIsItsVersionAndLicense() {
        AboutWindow* about = App::instance()->aboutWindow();
        const QStringList lines = about->label()->text().split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], u"Plugwell"_s);
        // The version line is "Version: " followed by the text AppTest expects from
        // App::versionText().
        QCOMPARE(lines[2], u"Version: 1.2.2 (27)"_s);
        QVERIFY2(lines[4].contains(u"extensions for Adobe applications"_s), qPrintable(lines[4]));
        QVERIFY(lines[6].startsWith(u"©"_s));
        QVERIFY(lines[6].contains(u"Apache License 2.0"_s));
        QVERIFY(!about->label()->text().contains(u"All rights reserved"_s));
        QCOMPARE(about->accessibleName(), u"About Plugwell"_s);
        QVERIFY(!about->label()->accessibleName().isEmpty());
    }

    void fitsWhatItSays() {
        AboutWindow* about = App::instance()->aboutWindow();
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        // Its title names it, with no stray ellipsis; it has a fixed size, and no empty lower half.
        QCOMPARE(about->windowTitle(), u"About Plugwell"_s);
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QVERIFY(about->label()->alignment() & Qt::AlignHCenter);
        QCOMPARE(about->logo()->size(), QSize(64, 64));
        // The logo's centre may be 1 pixel off the window's, since halving an odd width rounds
        // down.
        QVERIFY(qAbs(about->logo()->geometry().center().x() - about->width() / 2) <= 1);
        // The text's bottom uses heightForWidth at the label's width rather than the label's
        // height, so a label stretched taller than its text still counts as empty space below.
        const int textBottom =
            about->label()->geometry().top() + about->label()->heightForWidth(about->label()->width());
        // At most 24 pixels may lie between the text and the window's bottom edge; a failure
        // prints the actual gap.
        QVERIFY2(about->height() - textBottom <= 24,
                 qPrintable(QString::number(about->height() - textBottom)));
        QCOMPARE(about->windowModality(), Qt::WindowModal);
        QCOMPARE(about->parentWidget(), App::instance()->mainWindow());
        about->close();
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

    void aClickEscapeOrReturnClosesItAndTheNextOneIsNew_data() {
        QTest::addColumn<bool>("fromToolbar");
        // 0 means a mouse click; any other value is a Qt::Key sent as a key click.
        QTest::addColumn<int>("key");  // 0: a click
        QTest::newRow("toolbar About, a click") << true << 0;
        QTest::newRow("menu item, Escape") << false << int(Qt::Key_Escape);
        QTest::newRow("toolbar About, Return") << true << int(Qt::Key_Return);
        QTest::newRow("menu item, Enter") << false << int(Qt::Key_Enter);
    }
    void aClickEscapeOrReturnClosesItAndTheNextOneIsNew() {
        QFETCH(bool, fromToolbar);
        QFETCH(int, key);
        MainWindow* window = App::instance()->mainWindow();
        QPointer<AboutWindow> previous;
        // QPointer turns null once its window is deleted, so each round's QTRY_VERIFY proves the
        // window was destroyed, not hidden. The second round must then show one made anew.
        for (int round = 0; round < 2; ++round) {
            QPointer<AboutWindow> shown;
            QString version;
            // The callback records the version line of the window that appeared, then clicks at
            // (10, 10) or sends the key, which must close it.
            whenModalShown([&](QWidget* widget) {
                shown = qobject_cast<AboutWindow*>(widget);
                QVERIFY(shown != nullptr);
                version = shown->label()->text().section(u'\n', 2, 2);
                if (key == 0) {
                    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(10, 10));
                } else {
                    QTest::keyClick(shown, static_cast<Qt::Key>(key));
                }
            });
            if (fromToolbar) {
                window->toolbar()->aboutItem()->trigger();
            } else {
                window->aboutMenuItem()->trigger();
            }
            // Checked right after trigger(), so the callback must already have run.
            QCOMPARE(version, u"Version: 1.2.2 (27)"_s);
            QTRY_VERIFY(shown.isNull());
        }
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(AboutWindowTest);

}  // namespace plugwell::test

#include "AboutWindowTest.moc"
