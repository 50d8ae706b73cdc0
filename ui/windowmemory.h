#pragma once
// What the window remembers from one run to the next: recent files, dialog folders, chart and window places,
// the limits file chosen last.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

/**
 * The window's memory, kept with QSettings in the user's configuration folder
 * ($XDG_CONFIG_HOME/korvex7/window.conf), beside conf.ini but never in it: conf.ini stays the user's own
 * file. Each call reads or writes the file at once, so two windows or a crash lose nothing; the folder is
 * looked up when the memory is made, so a test that points XDG_CONFIG_HOME elsewhere gets a fresh one.
 */
class WindowMemory final
{
public:
    /** One entry of File › Open Recent: the files of one open command (a batch) and how it went. */
    struct Recent {
        QStringList paths;
        /** "kiss", "satnogs", or empty: each file read by its extension. */
        QString kind;
        /** Nothing was loaded from it, or a file of it was refused or gave no record. */
        bool failed = false;

        bool operator==(const Recent &other) const = default;
    };
    /** How the chart was left: its axis mode and the channels added to it. */
    struct ChartView {
        bool timeAxis = false;
        bool compressGaps = false;
        /** Channel numbers (0..77), in the order they were added. */
        QList<int> addedChannels;

        bool operator==(const ChartView &other) const = default;
    };
    /** Entries kept in File › Open Recent. */
    static constexpr int MaxRecent = 10;

    WindowMemory();
    ~WindowMemory();
    WindowMemory(const WindowMemory &) = delete;
    WindowMemory &operator=(const WindowMemory &) = delete;

    /** The file the memory is kept in. */
    QString fileName() const;

    /** Newest first, at most MaxRecent. */
    QList<Recent> recent() const;
    /** Puts entry first; the same files opened the same way before lose their older place. */
    void addRecent(const Recent &entry);
    void clearRecent();

    /** The folder a dialog (by its object name) was last left in; empty when none is known or it is gone. */
    QString folder(const QString &dialog) const;
    void setFolder(const QString &dialog, const QString &folder);

    /** A window's place and size as QWidget::saveGeometry gave it (by the window's object name). */
    QByteArray geometry(const QString &window) const;
    void setGeometry(const QString &window, const QByteArray &geometry);

    /** View › "Merge copies from several stations": off at the first start. */
    bool mergeStations() const;
    void setMergeStations(bool on);
    /**
     * The limits file chosen last with View › Limits…; empty when none was. It wins over LIMITS_PATH of
     * conf.ini while it exists. A choice kept by an earlier version in korvex7.conf moves here once.
     */
    QString limitsFile() const;
    void setLimitsFile(const QString &path);

    /** The chart as it was left; a plain chart at the first start. */
    ChartView chartView() const;
    void setChartView(const ChartView &view);

private:
    std::unique_ptr<QSettings> m_settings;
};
