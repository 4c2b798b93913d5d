/*
 * Starts the gateway binary as a child process, gives it its whole input, waits for its end and
 * collects the exit code and both outputs.
 */
#include "GatewayProgram.h"

#include <QProcess>

ProgramRun runGatewayProgram(const QStringList& arguments, const std::string& input,
                             const QProcessEnvironment& environment) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(PELKO_GATEWAY_BINARY, arguments);
    ProgramRun run;
    // A run that never starts or is killed below keeps the defaults: exitCode -1 and empty texts.
    if (!program.waitForStarted(10000)) return run;
    program.write(input.data(), qint64(input.size()));
    program.closeWriteChannel();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished(5000);
        return run;
    }
    // After a crash exitCode() has no meaning, so that too reads as -1.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = program.readAllStandardOutput().toStdString();
    run.err = program.readAllStandardError().toStdString();
    return run;
}
