// The window's layout at the desktop's font sizes, offscreen: every designed
// control inside its parent, apart from its siblings, its text fitting, and the
// lists' frames drawn whole. CTest runs it once at each dpi (QT_FONT_DPI), which
// Qt turns into the screen's device pixel ratio.

#include "BatchWindow.h"
#include "FormScale.h"
#include "ServerProcess.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

// The designed controls, by their parents: the client area's and each tab page's.
const char* const ClientControls[] = {"PageControl1", "Button2"};
const char* const SingleIpControls[] = {"Label1", "Edit1", "ListBox2", "Button1", "Button6"};
const char* const MultipleIpControls[] = {"Label2",   "Label3",       "Label4",  "Label5",
                                          "ListBox1", "Edit2",        "Button3", "Button4",
                                          "Edit3",    "ProgressBar1", "Button5", "Button7"};

constexpr QSize DesignedClientSize(553, 490);

QString Describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Where `text` in the widget's font does not fit `room`, why; else empty.
QString TextOverflow(const QWidget* widget, const QString& text, const QRect& room)
{
    const QFontMetrics metrics = widget->fontMetrics();
    const QSize needed(metrics.horizontalAdvance(text), metrics.height());
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return QStringLiteral("%1: \"%2\" needs %3 x %4 in %5")
        .arg(widget->objectName(), text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(Describe(room));
}

QRect ContentsOf(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

QRect ContentsOf(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.marginsRemoved(margins);
}

} // namespace

class TestFormScale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layoutFits_data();
    void layoutFits();

private:
    void checkChildren(QWidget* parent, const QList<const char*>& names);
    void checkTexts(const QList<const char*>& names);
    void checkListFrame(const char* name);

    std::unique_ptr<BatchWindow> m_window;
};

void TestFormScale::initTestCase()
{
    const QString problem = IsolationProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    qInfo("device pixel ratio %g", qApp->devicePixelRatio());
}

void TestFormScale::layoutFits_data()
{
    // The desktop font's size in points, and the layout's scale it brings: its
    // pixel size at 96 logical dpi over the designed text height of 13 pixels.
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("scale");
    QTest::newRow("9 pt") << 9 << 1.0;
    QTest::newRow("11 pt") << 11 << 15.0 / 13;
    QTest::newRow("14 pt") << 14 << 19.0 / 13;
    QTest::newRow("16 pt") << 16 << 21.0 / 13;
}

void TestFormScale::layoutFits()
{
    QFETCH(int, points);
    QFETCH(double, scale);

    const QFont desktop = QApplication::font();
    const auto restored = qScopeGuard([&] {
        m_window.reset();
        QApplication::setFont(desktop);
    });
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), points));
    m_window = std::make_unique<BatchWindow>();
    TForm1& form = *m_window->form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(FormScale(QApplication::font()), scale);

    QCOMPARE(form.centralWidget()->size(), Scaled(DesignedClientSize, scale));
    QCOMPARE(form.centralWidget()->minimumSize(), Scaled(DesignedClientSize, scale));
    for (const char* list : {"ListBox1", "ListBox2"})
        QCOMPARE(m_window->find<QTableView>(list)->verticalHeader()->defaultSectionSize(),
                 Scaled(DesignedTextHeight, scale));

    auto* pages = m_window->find<QTabWidget>("PageControl1");
    checkChildren(form.centralWidget(), {std::begin(ClientControls), std::end(ClientControls)});
    const QList<const char*> single{std::begin(SingleIpControls), std::end(SingleIpControls)};
    const QList<const char*> multiple{std::begin(MultipleIpControls), std::end(MultipleIpControls)};
    for (const auto& [page, names] : {std::pair{0, single}, std::pair{1, multiple}}) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        checkChildren(pages->widget(page), names);
        checkTexts(names);
    }
    // The tabs' captions fit their tabs.
    for (int tab = 0; tab < pages->count(); ++tab) {
        const QString overflow =
            TextOverflow(pages->tabBar(), pages->tabText(tab), pages->tabBar()->tabRect(tab));
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
    }
    pages->setCurrentIndex(0);
    QApplication::processEvents();
    checkListFrame("ListBox2");
    pages->setCurrentIndex(1);
    QApplication::processEvents();
    checkListFrame("ListBox1");
}

// Each named control lies inside `parent` and meets none of its siblings.
void TestFormScale::checkChildren(QWidget* parent, const QList<const char*>& names)
{
    for (const char* name : names) {
        const QWidget* control = m_window->find(name);
        QCOMPARE(control->parentWidget(), parent);
        QVERIFY2(
            parent->rect().contains(control->geometry()),
            qPrintable(QStringLiteral("%1 at %2 outside %3")
                           .arg(name, Describe(control->geometry()), Describe(parent->rect()))));
        for (const char* other : names) {
            const QWidget* sibling = m_window->find(other);
            QVERIFY2(sibling == control || !sibling->geometry().intersects(control->geometry()),
                     qPrintable(QStringLiteral("%1 at %2 meets %3 at %4")
                                    .arg(name, Describe(control->geometry()), other,
                                         Describe(sibling->geometry()))));
        }
    }
}

// Each control's text fits the room its control gives it; a list's rows fit the font.
void TestFormScale::checkTexts(const QList<const char*>& names)
{
    for (const char* name : names) {
        QWidget* control = m_window->find(name);
        QString overflow;
        if (auto* label = qobject_cast<QLabel*>(control))
            overflow = TextOverflow(label, label->text(), label->contentsRect());
        else if (auto* button = qobject_cast<QPushButton*>(control))
            overflow = TextOverflow(button, button->text(), ContentsOf(button));
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            overflow = TextOverflow(edit, QStringLiteral("Ag"), ContentsOf(edit));
        else if (auto* list = qobject_cast<QTableView*>(control))
            overflow = list->verticalHeader()->defaultSectionSize() < list->fontMetrics().height()
                           ? QStringLiteral("%1: rows lower than the font").arg(name)
                           : QString();
        QVERIFY2(overflow.isEmpty(), qPrintable(overflow));
    }
}

// The list's frame is drawn on all four sides, each edge's outermost device pixels
// inside the list: the frame's colour, neither the list's base nor the page's.
void TestFormScale::checkListFrame(const char* name)
{
    auto* list = m_window->find<QAbstractItemView>(name);
    // Rows to the bottom and beyond, as after a batch.
    auto* rows = qobject_cast<ByteListModel*>(list->model());
    for (int row = 0; row < 40; ++row)
        rows->append(QByteArray("192.0.2.") + QByteArray::number(row));
    QApplication::processEvents();
    QWidget* page = list->parentWidget();
    const QImage image = page->grab().toImage();
    // The list's device pixels, its place rounded as Qt clips it, and the
    // outermost rows and columns inside them.
    const qreal ratio = image.devicePixelRatio();
    const QRect place = list->geometry();
    const int left = qRound(place.x() * ratio), top = qRound(place.y() * ratio);
    const int right = left + qRound(place.width() * ratio) - 1;
    const int bottom = top + qRound(place.height() * ratio) - 1;
    const int middleX = (left + right) / 2, middleY = (top + bottom) / 2;
    const QColor base = list->palette().color(QPalette::Base);
    const QColor background = page->palette().color(QPalette::Window);
    // Each edge from its outermost whole row or column inwards, as far as one
    // logical pixel reaches: the style may leave the outermost device pixel empty.
    const int reach = static_cast<int>(std::ceil(ratio));
    const std::tuple<const char*, QPoint, QPoint> edges[] = {
        {"top", {middleX, top}, {0, 1}},
        {"bottom", {middleX, bottom}, {0, -1}},
        {"left", {left, middleY}, {1, 0}},
        {"right", {right, middleY}, {-1, 0}},
    };
    for (const auto& [edge, outermost, inwards] : edges) {
        QStringList drawn;
        bool framed = false;
        for (int step = 0; step < reach; ++step) {
            const QColor colour = image.pixelColor(outermost + step * inwards);
            framed = framed || (colour != base && colour != background);
            drawn << colour.name();
        }
        QVERIFY2(framed, qPrintable(QStringLiteral("%1: no frame at its %2 edge (%3)")
                                        .arg(name, edge, drawn.join(QLatin1Char(' ')))));
    }
}

QTEST_MAIN(TestFormScale)
#include "tst_formscale.moc"
