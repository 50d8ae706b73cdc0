/*
 * Builds a fixed-size about window with a title label, a framed version line, a grey word-wrapped
 * disclaimer on the left and a picture on the right. versionLine reads the release date as ISO
 * text and writes it as day, short month and year. disclaimer returns the fixed notice. The
 * constructor places every child at absolute pixel positions inside the 748 x 357 client area,
 * then centres the window on the parent's screen, or on the primary screen when there is no
 * parent.
 */
#include "ui/aboutbox.h"

#include "core/version.h"
#include "ui/artwork.h"

#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {

// Creates a label as a child of parent, which owns it through Qt's object tree, and gives it its
// object name and fixed geometry.
QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

// If the release date is not valid ISO text, fromString gives an invalid QDate and the brackets
// hold an empty string.
QString AboutBox::versionLine()
{
    // QDate writes month names in English whatever the locale: 09 Sep 2020.
    const QDate released = QDate::fromString(QLatin1StringView(Version::ReleaseDate), Qt::ISODate);
    return QStringLiteral("Version %1    (%2)")
        .arg(QLatin1StringView(Version::Number), released.toString(QStringLiteral("dd MMM yyyy")));
}

QString AboutBox::disclaimer()
{
    return QStringLiteral(
        "THIS PROGRAM IS OFFERED AS IS. ITS AUTHOR GIVES NO WARRANTY OF ANY KIND, WHETHER EXPRESS OR IMPLIED, "
        "AND IN PARTICULAR NONE OF MERCHANTABILITY OR OF FITNESS FOR ANY PURPOSE. YOU USE IT ENTIRELY AT YOUR "
        "OWN RISK. THE AUTHOR SHALL NOT BE HELD LIABLE FOR ANY DAMAGE OF ANY KIND, DIRECT, INDIRECT OR "
        "CONSEQUENTIAL, INCLUDING LOSS OF USE, OF DATA OR OF PROFITS, THAT ARISES FROM THE USE OF THIS PROGRAM "
        "OR FROM THE WAY IT PERFORMS, EVEN WHEN THE POSSIBILITY OF SUCH DAMAGE HAS BEEN POINTED OUT.");
}

// These flags give a title bar with only a close button: the window has no minimise or maximise
// button.
AboutBox::AboutBox(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    if (parent)
        setWindowIcon(parent->windowIcon());
    setFixedSize(748, 357);
    // The fixed size and an auto-filled white Window role make the whole client area white,
    // whatever the style.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    QLabel *title = makeLabel(this, "Label1", QRect(8, 8, 257, 25));
    QFont titleFont = font();
    titleFont.setPointSizeF(13.5);
    title->setFont(titleFont);
    title->setText(QStringLiteral("KORVEX7 Telemetry Decoder"));
    title->adjustSize(); // the name must never be cut, whatever the font
    // After adjustSize the label keeps at least its designed 257 x 25 box and grows beyond it only
    // when the text needs more room.
    title->resize(std::max(title->width(), 257), std::max(title->height(), 25));

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(8, 96, 233, 41);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    // This geometry is relative to the frame, not to the window.
    QLabel *version = makeLabel(frame, "Label2", QRect(8, 16, 209, 17));
    version->setAlignment(Qt::AlignCenter);
    version->setText(versionLine());

    QLabel *notice = makeLabel(this, "Label11", QRect(8, 200, 433, 145));
    // Arial is requested by family name, and the SansSerif hint lets Qt use another sans-serif
    // face where Arial is missing.
    QFont noticeFont(QStringLiteral("Arial"));
    noticeFont.setStyleHint(QFont::SansSerif);
    noticeFont.setPointSizeF(8.25);
    notice->setFont(noticeFont);
    // Only WindowText changes, so the notice text turns grey and nothing else in its palette
    // changes.
    QPalette grey = notice->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    notice->setPalette(grey);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notice->setText(disclaimer());

    // The picture starts at x 448 and is 300 wide, so it ends exactly at the window's right edge
    // (448 + 300 = 748) and fills the full height.
    QLabel *image = makeLabel(this, "Image1", QRect(448, 0, 300, 357));
    image->setPixmap(satellitePicture());

    // Moves the window so that its own centre lies on the centre of the screen's available area.
    // If no screen is found, the window stays where Qt placed it.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
