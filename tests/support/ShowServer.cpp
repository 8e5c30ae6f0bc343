/*
 * Runs nginx as a child process for a test, inside a QTemporaryDir prefix that holds its
 * configuration, pid file, temp folders, optional certificate and the served "root" folder. Start
 * picks a free port, writes nginx.conf for that port and the options, launches nginx in the
 * foreground and waits until the pid file names this child and the port accepts a connection. If
 * that fails it retries with another port, up to five times. Stop ends the child and the
 * destructor calls it. Publish and WriteFile fill the root, which nginx serves from disk.
 */
#include "ShowServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "PublishShow.h"

namespace vand::test {

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first; true only when the file opened and every byte was
// written.
bool WriteAll(const fs::path& file, const QByteArray& bytes)
{
    fs::create_directories(file.parent_path());
    QFile out(QString::fromStdString(file.string()));
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

// The change-log folders as scripts/show-server serves them.
constexpr const char* kScriptsDir = VAND_SCRIPTS_DIR;

// Listening on port 0 lets the kernel pick a port, which is released again when probe goes out of
// scope; 0 means none could be had.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

ShowServer::ShowServer(Options options)
    : options_(std::move(options))
{
    // The served root is a subfolder, so the configuration, pid and key files beside it in the
    // prefix are outside what nginx serves.
    root_ = fs::path(prefix_.path().toStdString()) / "root";
    fs::create_directories(root_);
    // The *_temp_path directives that WriteConfig writes point into this folder.
    fs::create_directories(fs::path(prefix_.path().toStdString()) / "tmp");
}

ShowServer::ShowServer()
    : ShowServer(Options{})
{
}

ShowServer::~ShowServer()
{
    Stop();
}

std::string ShowServer::ApiBase(const std::string& host) const
{
    return std::string(options_.tls ? "https://" : "http://") + host + ":" + std::to_string(port_) + "/";
}

std::string ShowServer::CaFile() const
{
    return prefix_.filePath(QStringLiteral("cert.pem")).toStdString();
}

// An existing cert.pem is reused, so restarts keep the same certificate. The new one is
// self-signed, with a P-256 key, valid two days for localhost, and its key is not encrypted
// (-nodes), so nginx loads it without a passphrase.
bool ShowServer::MakeCertificate()
{
    if (QFile::exists(QString::fromStdString(CaFile())))
        return true;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   prefix_.filePath("key.pem"), "-out", prefix_.filePath("cert.pem"), "-days", "2", "-subj",
                   "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    // A 30 s timeout and a nonzero exit both fail, with openssl's stderr kept in error_.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

void ShowServer::WriteConfig()
{
    const QByteArray prefix = prefix_.path().toUtf8();
    QByteArray conf = "load_module /usr/lib/nginx/modules/ngx_http_js_module.so;\n";
    if (::geteuid() == 0)
        conf += "user root;\n";
    // One worker and a pid file in the prefix, which Start reads. Errors go to stderr, which
    // reaches the test output through the forwarded channels.
    conf += "worker_processes 1;\npid " + prefix
            + "/nginx.pid;\nerror_log stderr warn;\n"
              "events { worker_connections 64; }\nhttp {\n  access_log off;\n";
    conf += QByteArray("  js_import logs from \"") + kScriptsDir + "/show-server-logs.js\";\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        conf += QByteArray("  ") + temp + "_temp_path " + prefix + "/tmp/" + temp + ";\n";
    conf += "  types { application/json json; }\n  default_type application/octet-stream;\n  sendfile on;\n"
            "  server {\n    listen 127.0.0.1:"
            + QByteArray::number(port_) + (options_.tls ? " ssl" : "")
            + ";\n"
              "    root "
            + QByteArray(root_.string().c_str()) + ";\n";
    if (options_.tls)
        conf += "    ssl_certificate " + prefix + "/cert.pem;\n    ssl_certificate_key " + prefix + "/key.pem;\n";
    // Only responses under /shows/<name>/files/ are throttled, e.g. rate "500k" writes "limit_rate
    // 500k;" in that location.
    if (!options_.rate.isEmpty())
        conf += "    location ~ ^/shows/[^/]+/files/ { limit_rate " + options_.rate + "; }\n";
    if (options_.allowPut)
        conf += QByteArray("    include \"") + kScriptsDir + "/show-server-logs.conf\";\n";
    // extra goes into the server block verbatim; an empty one leaves a blank line.
    conf += "    " + options_.extra + "\n  }\n}\n";
    // Each attempt overwrites the previous attempt's nginx.conf with the new port.
    WriteAll(fs::path(prefix_.path().toStdString()) / "nginx.conf", conf);
}

bool ShowServer::Start()
{
    // Any running nginx is stopped first, and the error from an earlier run is cleared.
    Stop();
    error_.clear();
    if (options_.tls && !MakeCertificate())
        return false;
    // A port found free may be taken before nginx binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = FreePort();
        if (port_ == 0) {
            error_ = QStringLiteral("no free port");
            return false;
        }
        WriteConfig();
        process_ = std::make_unique<QProcess>();
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        // nginx ends with the test, even when the test is killed.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // "daemon off;" keeps nginx in the foreground, so QProcess tracks the master itself; "-e
        // stderr" covers errors logged before the configuration is read.
        process_->start(QStringLiteral("nginx"), {"-e", "stderr", "-p", prefix_.path(), "-c",
                                                  prefix_.filePath("nginx.conf"), "-g", "daemon off;"});
        if (!process_->waitForStarted(10000)) {
            error_ = QStringLiteral("nginx did not start: ") + process_->errorString();
            process_.reset();
            return false;
        }
        // Up once it answers on the port and has written its pid file, which
        // it does only once it holds the port: while nginx retries a port
        // taken by another server, that server answers there.
        const QDeadlineTimer deadline(10000);
        const QString pidFile = prefix_.filePath(QStringLiteral("nginx.pid"));
        // The loop ends early when nginx exits, for instance after it gives up on the port;
        // waitForFinished(10) serves as both the pause and the exit check.
        while (!deadline.hasExpired() && process_->state() == QProcess::Running) {
            QFile pid(pidFile);
            // A pid file left by another nginx holds a pid other than this child's, so it does not
            // count.
            const bool ours =
                pid.open(QIODevice::ReadOnly) && pid.readAll().trimmed().toLongLong() == process_->processId();
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port_);
            if (ours && probe.waitForConnected(200))
                return true;
            process_->waitForFinished(10);
        }
        error_ = QStringLiteral("nginx did not come up (its messages are above)");
        // This attempt's nginx is stopped before the next port is tried; error_ stays set if all
        // five attempts fail.
        Stop();
    }
    return false;
}

void ShowServer::Stop()
{
    if (!process_)
        return;
    // SIGTERM first, then SIGKILL if nginx has not ended within 10 s.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    process_.reset();
}

bool ShowServer::IsRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

// nginx reads files from disk on each request, so what is published is served without a restart.
void ShowServer::Publish(const fs::path& showFolder)
{
    vand::publish::PublishShow(showFolder, root_);
}

void ShowServer::WriteFile(const std::string& relative, const QByteArray& bytes)
{
    WriteAll(root_ / relative, bytes);
}

void WriteServerJson(const fs::path& dataFolder, const std::string& apiBase, const std::string& caFile)
{
    QByteArray json = "{\"apiBase\": \"" + QByteArray(apiBase.c_str()) + "\"";
    if (!caFile.empty())
        json += ", \"caFile\": \"" + QByteArray(caFile.c_str()) + "\"";
    json += "}\n";
    WriteAll(dataFolder / "server.json", json);
}

} // namespace vand::test
