/*
 * Installs one process-wide Qt message handler while at least one guard exists, counting nested
 * guards in g_depth so that only the first installs it and the last puts back the handler that was
 * there before. The handler keeps each warning-or-worse message that looks like QML's in one
 * shared list under g_mutex, then hands every message on to the earlier handler. warnings() and
 * clear() read and reset that shared list, so nested guards all see the same warnings.
 */
#include "QmlWarningGuard.h"

#include <QMutex>
#include <QMutexLocker>

namespace vand::test {

namespace {
QMutex g_mutex;
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
int g_depth = 0;

// A message counts when its file is a .qml or .js one, its category is a qml or js one, or its
// text names a .qml location or starts with "QQml"; a null file or category is read as empty.
bool isQmlMessage(const QMessageLogContext& context, const QString& msg)
{
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    return file.endsWith(QLatin1String(".qml")) || file.endsWith(QLatin1String(".js"))
           || category.startsWith(QLatin1String("qt.qml")) || category == QLatin1String("qml")
           || category == QLatin1String("js")
           || msg.contains(QLatin1String(".qml:"))
           // The engine's own, which name no file ("QQmlComponent: Created
           // graphical object was not placed in the graphics scene.").
           || msg.startsWith(QLatin1String("QQml"));
}
} // namespace

QmlWarningGuard::QmlWarningGuard()
{
    QMutexLocker lock(&g_mutex);
    // Only the outermost guard clears the list and installs the handler; a nested guard shares
    // both.
    if (g_depth++ == 0) {
        g_warnings.clear();
        g_previous = qInstallMessageHandler(&QmlWarningGuard::handler);
    }
    previous_ = g_previous;
}

QmlWarningGuard::~QmlWarningGuard()
{
    QMutexLocker lock(&g_mutex);
    if (--g_depth == 0)
        qInstallMessageHandler(g_previous);
}

QStringList QmlWarningGuard::warnings() const
{
    QMutexLocker lock(&g_mutex);
    return g_warnings;
}

void QmlWarningGuard::clear()
{
    QMutexLocker lock(&g_mutex);
    g_warnings.clear();
}

void QmlWarningGuard::handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    // The previous handler is copied under the lock but called after it is released, so a handler
    // that logs again, and so comes back here, does not take the non-recursive g_mutex twice.
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&g_mutex);
        if (type != QtDebugMsg && type != QtInfoMsg && isQmlMessage(context, msg))
            g_warnings << msg;
        previous = g_previous;
    }
    if (previous)
        previous(type, context, msg);
}

} // namespace vand::test
