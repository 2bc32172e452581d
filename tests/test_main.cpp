/*
 * Runs the GoogleTest suite under a QGuiApplication, with Qt's messages dropped and the offscreen
 * platform as default, so that it needs no display.
 */
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(dropMessage);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    return RUN_ALL_TESTS();
}
