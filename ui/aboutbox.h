#pragma once
// The about box "Info": title, version line, disclaimer and a picture of the satellite.

#include <QWidget>

/** A non-modal window of fixed size (748 x 357), white, with the close button only. */
class AboutBox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutBox)

public:
    explicit AboutBox(QWidget *parent = nullptr);

    static QString versionLine();
    static QString disclaimer();
};
