#include <QDialog>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include "HostFixture.h"
#include "UiTest.h"
#include "app/App.h"
#include "ui/ExtensionDetailsPane.h"
#include "ui/ListBox.h"
#include "ui/MainWindow.h"

namespace plugwell::test {
using namespace Qt::Literals::StringLiterals;

namespace {

void selectRow(ListBox* list, const QString& text) {
    const QList<QTreeWidgetItem*> rows = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!rows.isEmpty(), qPrintable(text));
    list->setCurrentItem(rows.last());
}

}  // namespace

// The main window in a small space: what gives way, and what never overprints.
class WindowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_fixture = std::make_unique<UiFixture>();
        addHosts(m_fixture->sandbox(), {kPhotoshop, kIllustrator, kInDesign});
        m_fixture->sandbox().addExtension(
            "tone", manifestXml("com.example.tone", "Tone", "1.0.0", {{"PHXS", "[20.0,99.9]"}}));
    }
    void cleanup() { m_fixture.reset(); }

    // At the smallest size the details go below the extensions, the lists keep a usable width, and
    // nothing in the details is drawn over anything else: what does not fit scrolls.
    void theSmallestWindowStacksTheDetailsAndNothingOverprints() {
        m_fixture->sandbox().addExtension(
            "long", manifestXml("com.example.long", "A panel whose name runs on and on", "1.0",
                                {{"PHXS", "[20.0,99.9]"}, {"ILST", "[20.0,99.9]"}, {"IDSN", "[20.0,99.9]"}}));
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->resize(430, 230);
        selectRow(window->extensions(), u"A panel whose name runs on and on"_s);
        ExtensionDetailsPane* details = window->detailsPane();
        QTRY_VERIFY(details->value(u"Loads"_s) != u"checking…"_s);
        QTRY_COMPARE(window->findChild<QSplitter*>(u"DetailsSplitter"_s)->orientation(), Qt::Vertical);
        QCoreApplication::processEvents();

        QVERIFY2(window->extensions()->width() >= 160,
                 qPrintable(QString::number(window->extensions()->width())));
        QVERIFY(details->isVisible() && details->height() > 0);
        // The details scroll rather than squeeze: the page keeps the height its rows need.
        QScrollArea* scroll = details->scrollArea();
        QWidget* page = scroll->widget();
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(page->height() >= page->layout()->minimumSize().height());
        QStringList overlapping;
        const QList<QWidget*> parts = page->findChildren<QWidget*>();
        for (QWidget* a : parts) {
            for (QWidget* b : parts) {
                if (a < b && a->isVisible() && b->isVisible() && a->parentWidget() == b->parentWidget() &&
                    a->geometry().intersects(b->geometry())) {
                    overlapping.append(a->objectName() + u" over "_s + b->objectName());
                }
            }
        }
        QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join(u", "_s)));
        // Its button keeps its whole caption.
        QPushButton* show = details->showFolderButton();
        QVERIFY(show->width() >= show->sizeHint().width());
        QVERIFY(show->geometry().right() < page->width());

        // Given room again, they stand side by side.
        window->resize(1000, 600);
        QTRY_COMPARE(window->findChild<QSplitter*>(u"DetailsSplitter"_s)->orientation(), Qt::Horizontal);
    }

    void sheetsOverTheWindowMoveWithIt() {
        MainWindow* window = App::instance()->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->move(40, 40);
        QTRY_COMPARE(window->pos(), QPoint(40, 40));
        QDialog sheet(window);
        sheet.resize(200, 80);
        sheet.show();
        sheet.move(window->geometry().center() - QPoint(100, 40));
        const QPoint before = sheet.pos();
        window->move(100, 70);
        QTRY_COMPARE(sheet.pos(), before + QPoint(60, 30));
    }

private:
    std::unique_ptr<UiFixture> m_fixture;
};

PLUGWELL_UI_TEST(WindowLayoutTest);

}  // namespace plugwell::test

#include "WindowLayoutTest.moc"
