// The name-list files (favorites.txt, history.txt) and the address rule of Read Now:
// their format, every byte kept, and files that cannot be read or written.

#include "CoreTestSupport.h"

#include "errors/AppError.h"
#include "lists/NameListFile.h"
#include "lists/WebAddress.h"

#include <QDir>
#include <QtTest>
#include <sys/mount.h>

class TestListFiles : public QObject
{
    Q_OBJECT

private slots:
    void fileFormatReadsAnyLineEndAndWritesCrLf_data();
    void fileFormatReadsAnyLineEndAndWritesCrLf();
    void linesKeepTheirBytesAndShowDecoded();
    void unreadableAndUnwritableFilesKeepOldContent();
    void fullDiskLeavesOldFileIntact();
    void failedRenameLeavesOldFileIntact();
    void fullFileSystemLeavesOldFileIntact();
    void onlyWebAddressesReachTheBrowser_data();
    void onlyWebAddressesReachTheBrowser();
};

void TestListFiles::fileFormatReadsAnyLineEndAndWritesCrLf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("CR LF") << QByteArray("A\r\nB\r\n") << QList<QByteArray>{"A", "B"};
    QTest::newRow("lone CR and LF") << QByteArray("A\rB\nC") << QList<QByteArray>{"A", "B", "C"};
    QTest::newRow("last line without end") << QByteArray("A\r\nB") << QList<QByteArray>{"A", "B"};
    QTest::newRow("empty line inside") << QByteArray("A\r\n\r\nB\r\n") << QList<QByteArray>{"A", "", "B"};
    QTest::newRow("empty last line") << QByteArray("A\n\n") << QList<QByteArray>{"A", ""};
    QTest::newRow("CR then CR LF") << QByteArray("A\r\r\nB") << QList<QByteArray>{"A", "", "B"};
    QTest::newRow("only a line end") << QByteArray("\r\n") << QList<QByteArray>{""};
    QTest::newRow("byte 0 kept") << QByteArray("A\r\nB\0C\r\nD", 9)
                                 << QList<QByteArray>{"A", QByteArray("B\0C", 3), "D"};
    QTest::newRow("blanks kept") << QByteArray(" A \r\n") << QList<QByteArray>{" A "};
}

void TestListFiles::fileFormatReadsAnyLineEndAndWritesCrLf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(NameListFile::parse(bytes), lines);
    QByteArray expected;
    for (const QByteArray& line : lines)
        expected += line + "\r\n";
    QCOMPARE(NameListFile::format(lines), expected);
    QCOMPARE(NameListFile::parse(NameListFile::format(lines)), lines);
}

void TestListFiles::linesKeepTheirBytesAndShowDecoded()
{
    TempProgramFolder folder;
    const QByteArray old = "Caf\xe9 Noir\r\nEl Pa\xc3\xads\r\n\x80uro\r\n";
    folder.writeFile(QStringLiteral("list.txt"), old);
    const NameListFile file(folder.path(QStringLiteral("list.txt")));
    const QList<QByteArray> lines = file.read();
    QCOMPARE(NameListFile::display(lines[0]), QStringLiteral("Café Noir")); // Windows-1252
    QCOMPARE(NameListFile::display(lines[1]), QStringLiteral("El País"));   // UTF-8
    QCOMPARE(NameListFile::display(lines[2]), QStringLiteral("€uro"));
    file.write(lines);
    QCOMPARE(folder.readFile(QStringLiteral("list.txt")), old);
    file.write({});
    QCOMPARE(folder.readFile(QStringLiteral("list.txt")), QByteArray());
    const NameListFile missing(folder.path(QStringLiteral("missing.txt")));
    QVERIFY(missing.read().isEmpty());
    QVERIFY(!folder.exists(QStringLiteral("missing.txt")));

    // Read again beside the list a box shows, after another copy changed a line, added
    // one and the list grew past a write's piece: every line is the file's, and the
    // unchanged ones are the shown ones' memory.
    QList<QByteArray> shown;
    for (int i = 0; i < 5000; ++i)
        shown << "Newspaper number " + QByteArray::number(i);
    file.write(shown);
    QList<QByteArray> changed = shown;
    changed[1] = "Newspaper number 1!";
    changed.insert(3, "Gazette");
    file.write(changed);
    const QList<QByteArray> again = file.read(shown);
    QCOMPARE(again, changed);
    QVERIFY(again[0].constData() == shown[0].constData()); // the same memory, not just text
    QVERIFY(again[2].constData() == shown[2].constData());
    QVERIFY(again[4].constData() != shown[3].constData()); // the same text, but not in its place
}

void TestListFiles::unreadableAndUnwritableFilesKeepOldContent()
{
    TempProgramFolder folder;
    QDir().mkpath(folder.path(QStringLiteral("history.txt")));
    const NameListFile directory(folder.path(QStringLiteral("history.txt")));
    try {
        directory.read();
        QFAIL("read a folder as a list");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot open file %1").arg(directory.path()));
    }
    try {
        directory.write({"A"});
        QFAIL("replaced a folder by a list");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(directory.path()));
    }
    QVERIFY(QFileInfo(directory.path()).isDir());

    if (runningAsRoot())
        QSKIP("root writes into write-protected folders and files; the rest needs an ordinary user");
    // A write-protected folder, and a write-protected file in a writable folder, which a
    // rename would otherwise replace.
    folder.writeFile(QStringLiteral("favorites.txt"), "Old\r\n");
    const NameListFile locked(folder.path(QStringLiteral("favorites.txt")));
    QFile::setPermissions(folder.path(QString()), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY_THROWS_EXCEPTION(FileError, locked.write({"New"}));
    QFile::setPermissions(folder.path(QString()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(locked.path(), QFile::ReadOwner);
    try {
        locked.write({"New"});
        QFAIL("replaced a write-protected list");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(locked.path()));
    }
    QCOMPARE(folder.readFile(QStringLiteral("favorites.txt")), QByteArray("Old\r\n"));
    QVERIFY(!(QFile::permissions(locked.path()) & QFile::WriteOwner));
}

void TestListFiles::failedRenameLeavesOldFileIntact()
{
    // Every write succeeds but the final rename cannot replace the file: a file
    // mounted over the list's name is busy. Only root may mount.
    TempProgramFolder folder;
    folder.writeFile(QStringLiteral("favorites.txt"), "Old\r\n");
    folder.writeFile(QStringLiteral("other"), "Other\r\n");
    const QByteArray target = QFile::encodeName(folder.path(QStringLiteral("favorites.txt")));
    if (::mount(QFile::encodeName(folder.path(QStringLiteral("other"))).constData(), target.constData(), nullptr,
                MS_BIND, nullptr) != 0)
        QSKIP("this system does not allow mounting (needs root)");
    const NameListFile list(folder.path(QStringLiteral("favorites.txt")));
    QVERIFY_THROWS_EXCEPTION(FileError, list.write({"New"}));
    QCOMPARE(folder.readFile(QStringLiteral("favorites.txt")), QByteArray("Other\r\n"));
    ::umount2(target.constData(), MNT_DETACH);
    QCOMPARE(folder.readFile(QStringLiteral("favorites.txt")), QByteArray("Old\r\n"));
    QCOMPARE(QDir(folder.path(QString())).entryList(QDir::Files), (QStringList{"favorites.txt", "other"}));
}

void TestListFiles::fullDiskLeavesOldFileIntact()
{
    TempProgramFolder folder;
    QByteArray old;
    for (int i = 0; i < 50; ++i)
        old += "Newspaper number " + QByteArray::number(i) + "\r\n";
    folder.writeFile(QStringLiteral("history.txt"), old);
    const NameListFile file(folder.path(QStringLiteral("history.txt")));
    QList<QByteArray> lines = file.read();
    for (int i = 0; i < 2000; ++i)
        lines.append("Another newspaper with a long name");
    {
        const FileSizeLimit limit(8192);
        try {
            file.write(lines);
            QFAIL("a write past the size limit succeeded");
        } catch (const FileError& error) {
            QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(file.path()));
        }
    }
    QCOMPARE(folder.readFile(QStringLiteral("history.txt")), old);
    QCOMPARE(QDir(folder.path(QString())).entryList(QDir::Files), QStringList{"history.txt"}); // no leftovers
}

void TestListFiles::fullFileSystemLeavesOldFileIntact()
{
    SmallFileSystem disk(QStringLiteral("size=16k"));
    if (!disk.mounted())
        QSKIP("this system does not allow mounting a small file system");
    QByteArray old;
    for (int i = 0; i < 100; ++i)
        old += "Favourite number " + QByteArray::number(i) + "\r\n";
    QFile file(disk.path(QStringLiteral("favorites.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    QFile filler(disk.path(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (filler.write(QByteArray(512, 'x')) == 512) {
    }
    filler.close();

    const NameListFile list(file.fileName());
    QList<QByteArray> lines = list.read();
    lines.append("One more newspaper");
    try {
        list.write(lines);
        QFAIL("wrote to a full file system");
    } catch (const FileError& error) {
        QCOMPARE(error.message(), QStringLiteral("Cannot create file %1").arg(file.fileName()));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files), (QStringList{"favorites.txt", "filler"}));
}

void TestListFiles::onlyWebAddressesReachTheBrowser_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("opened"); // empty: refused
    auto row = [](const char* stored, const char* opened) {
        const QByteArray tag = QByteArray(stored).replace('\n', "\\n");
        QTest::newRow(tag.constData()) << QString::fromUtf8(stored) << QString::fromUtf8(opened);
    };
    row("https://www.lemonde.fr/", "https://www.lemonde.fr/");
    row("http://example.com", "http://example.com");
    row("HTTPS://EXAMPLE.COM/Path?q=1#top", "HTTPS://EXAMPLE.COM/Path?q=1#top");
    row("www.example.com/x", "https://www.example.com/x");
    row("example.co.uk", "https://example.co.uk");
    row("www.example.com:8080/news", "https://www.example.com:8080/news");
    row("  https://padded.example.com/  ", "https://padded.example.com/");
    row("www.bürgerzeitung.de", "https://www.bürgerzeitung.de");
    row("", "");
    row("file:///etc/passwd", "");
    row("/etc/passwd", "");
    row("C:\\Windows\\notepad.exe", "");
    row("\\\\server\\share\\run.exe", "");
    row("javascript:alert(1)", "");
    row("data:text/html,<b>x</b>", "");
    row("mailto:someone@example.com", "");
    row("ftp://files.example.com/", "");
    row("https:///etc/passwd", "");
    row("localhost", "");
    row("https://exa mple.com/", "");
    row("https://example.com/\nfile:///x", "");
    row("-flag.example.com", "");
    // Addresses that hide where they lead.
    row("https://www.good.com@evil.com/", "");
    row("https://user:secret@example.com/", "");
    row("www.good.com@evil.com", "");
    row("https://example.com/\u202Egnp.exe", "");
    row("https://\u2066example.com\u2069/", "");
    row("https://example.com/\u202Apath", "");
    row("https://example.com/news?about=@home", "https://example.com/news?about=@home");
}

void TestListFiles::onlyWebAddressesReachTheBrowser()
{
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    QCOMPARE(WebAddress::forBrowser(stored).value_or(QString()), opened);
}

QTEST_GUILESS_MAIN(TestListFiles)
#include "test_listfiles.moc"
