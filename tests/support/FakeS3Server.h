#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for the S3 client's unit tests:
// it records every request (method, target, headers, body) and answers each
// with what the test's responder returns. Runs on a thread of its own, since
// the client's calls block the test's thread. Keeps connections alive.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

class FakeS3Server {
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        bool silent = false; // never answer (time-outs, cancels)
        // When set: announce the whole body, send this many bytes of it and
        // close the connection (an answer cut in transit).
        std::optional<qsizetype> cutAfter = std::nullopt;
        QList<std::pair<QByteArray, QByteArray>> headers{}; // sent besides the length and type
    };
    using Responder = std::function<Response(const Request&)>;

    FakeS3Server()
    {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                server_ = new QTcpServer;
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { accept(); });
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~FakeS3Server()
    {
        QMetaObject::invokeMethod(&context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { return port_; }

    void respond(Responder responder)
    {
        std::lock_guard lock(mutex_);
        responder_ = std::move(responder);
    }

    QList<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(server_);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                while (serveOne(socket, *buffer)) {
                }
            });
        }
    }

    // Answers one complete request at the head of the buffer; false when it is incomplete.
    bool serveOne(QTcpSocket* socket, QByteArray& buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return false;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        Responder responder;
        {
            std::lock_guard lock(mutex_);
            requests_.append(request);
            responder = responder_;
        }
        const Response response = responder ? responder(request) : Response{};
        if (response.silent)
            return true;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nContent-Length: "
                          + QByteArray::number(response.body.size()) + "\r\nContent-Type: application/xml\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + response.body.left(response.cutAfter.value_or(response.body.size())));
        if (response.cutAfter) {
            socket->flush();
            socket->disconnectFromHost();
            return false;
        }
        return true;
    }

    QThread thread_;
    QObject context_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable std::mutex mutex_;
    Responder responder_;
    QList<Request> requests_;
};
