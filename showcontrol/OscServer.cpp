/*
 * Receives OSC over UDP and passes each message to a handler. QUdpSocketWrapper owns a QUdpSocket,
 * either bound by itself or taken over from one already bound, drains pending datagrams when
 * readyRead fires, and emits each as datagramReceived. OscServer owns one wrapper and its
 * OscProcInterface handler, decodes every datagram into an OscMessage, and hands it to
 * DispatchOscCommand. Datagrams that fail to decode are logged and dropped.
 */
#include "showcontrol/OscServer.h"

#include "showcontrol/OscCommand.h"
#include "showcontrol/OscMessage.h"
#include "showcontrol/OscProcInterface.h"

#include "kit/Log.h"

#include <QDebug>
#include <QPointer>
#include <QUdpSocket>
#include <QVariant>

#include <iostream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace vand::osc {

QUdpSocketWrapper::QUdpSocketWrapper()
    : socket_(std::make_unique<QUdpSocket>())
{
    connect(socket_.get(), &QUdpSocket::readyRead, this, &QUdpSocketWrapper::onReadyRead);
}

QUdpSocketWrapper::QUdpSocketWrapper(std::unique_ptr<QUdpSocket> bound)
    : socket_(std::make_unique<QUdpSocket>())
{
    // The takeover needs a non-null socket that is already bound.
    if (!bound || bound->state() != QAbstractSocket::BoundState)
        throw std::invalid_argument("The OSC server needs a bound socket.");
    // A socket of its own on a copy of the descriptor: its read notice starts
    // afresh, where the given one's may have gone out unheard and be off
    // until a read. What the port holds stays queued for it.
    const int descriptor = ::dup(static_cast<int>(bound->socketDescriptor()));
    bound.reset();
    if (descriptor < 0 || !socket_->setSocketDescriptor(descriptor, QAbstractSocket::BoundState)) {
        // If setSocketDescriptor refused the duplicate, it is closed here so the descriptor is not
        // left open.
        if (descriptor >= 0)
            ::close(descriptor);
        throw std::runtime_error("The OSC server cannot take over its port: " + socket_->errorString().toStdString());
    }
    connect(socket_.get(), &QUdpSocket::readyRead, this, &QUdpSocketWrapper::onReadyRead);
    // The same receive buffer size as Bind applies, so both ways of opening match.
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
}

QUdpSocketWrapper::~QUdpSocketWrapper() = default;

bool QUdpSocketWrapper::Bind(const QHostAddress& address, quint16 port)
{
    // DontShareAddress makes the bind fail when another socket already holds the port.
    if (!socket_->bind(address, port, QUdpSocket::DontShareAddress))
        return false;
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    return true;
}

void QUdpSocketWrapper::Close()
{
    socket_->close();
}

QString QUdpSocketWrapper::ErrorString() const
{
    return socket_->errorString();
}

void QUdpSocketWrapper::onReadyRead()
{
    // A receiver may destroy the server (and this wrapper) while handling a datagram.
    const QPointer<QUdpSocketWrapper> alive(this);
    // At most kMaxDatagramsPerRead datagrams are handled per notification, which caps the work
    // done in one call.
    for (int read = 0; read < kMaxDatagramsPerRead && socket_->hasPendingDatagrams(); ++read) {
        const qint64 size = socket_->pendingDatagramSize();
        if (size < 0)
            break;
        QByteArray datagram(size, Qt::Uninitialized);
        const qint64 got = socket_->readDatagram(datagram.data(), size);
        // A failed read skips that datagram but still counts toward the cap.
        if (got < 0)
            continue;
        // Keeps only the bytes actually read.
        datagram.truncate(got);
        emit datagramReceived(datagram);
        // Checked after each emit, because the wrapper may be gone by then; touching socket_
        // afterwards would use freed memory.
        if (!alive)
            return;
    }
}

OscServer::OscServer(quint16 port, std::unique_ptr<OscProcInterface> handler)
    : socket_(std::make_unique<QUdpSocketWrapper>())
    , handler_(std::move(handler))
{
    connect(socket_.get(), &QUdpSocketWrapper::datagramReceived, this, &OscServer::onDatagramReceived);
    // Listens on all interfaces; a failed bind is printed and then thrown, so no server exists
    // without its port.
    if (!socket_->Bind(QHostAddress::Any, port)) {
        const QString text =
            QStringLiteral("Unable to bind to OSC server port %1: %2").arg(port).arg(socket_->ErrorString());
        qDebug().noquote() << text;
        throw std::runtime_error(text.toStdString());
    }
    Opened(port);
}

OscServer::OscServer(std::unique_ptr<QUdpSocket> bound, std::unique_ptr<OscProcInterface> handler)
    : handler_(std::move(handler))
{
    // The port is read before the socket is moved; a null socket gives 0, and the wrapper
    // constructor then throws.
    const quint16 port = bound ? bound->localPort() : 0;
    socket_ = std::make_unique<QUdpSocketWrapper>(std::move(bound));
    connect(socket_.get(), &QUdpSocketWrapper::datagramReceived, this, &OscServer::onDatagramReceived);
    Opened(port);
}

void OscServer::Opened(quint16 port)
{
    port_ = port;
    std::cout << "****Opening port " << port_ << std::endl;
}

OscServer::~OscServer()
{
    // Closing first stops further datagrams; the explicit resets destroy the handler before the
    // socket, whatever the member order is.
    socket_->Close();
    std::cout << "****Closing port " << port_ << std::endl;
    handler_.reset();
    socket_.reset();
}

void OscServer::onDatagramReceived(QByteArray datagram)
{
    OscMessage message;
    try {
        // A decode failure is logged and that datagram dropped, and DispatchOscCommand itself
        // throws nothing.
        message = DecodeOscMessage(datagram.constData(), static_cast<std::size_t>(datagram.size()));
    } catch (const std::exception& e) {
        kit::Log(kit::LogLevel::Error, "osc", e.what());
        return;
    } catch (...) {
        kit::Log(kit::LogLevel::Error, "osc", "Unknown error while decoding an OSC datagram.");
        return;
    }
    DispatchOscCommand(handler_.get(), message);
}

} // namespace vand::osc
