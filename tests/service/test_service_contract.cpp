// The OpenAPI document against the service's real answers, refusals included: every path and
// method with every kind of credential, the HTTP-level refusals and the WebSocket handshake's,
// through the service's own HTTP (ServeHttp, the access check, HttpServer).
#include <gtest/gtest.h>

#include <thread>

#include "SchemaCheck.h"
#include "ServiceRig.h"
#include "support/CaseNames.h"

namespace qubix::test {
namespace {

const service::Tokens kTokens{"v1e2w3t4o5k6e7n8v9i0e1w2t3o4k5e6",
                              "c1o2n3t4r5o6l7t8o9k0e1n2c3o4n5t6"};

// The service's own access check with these tokens.
RigOptions Secured(bool loopbackListener = false, service::ServerLimits limits = {}) {
  RigOptions o;
  o.tokens = kTokens;
  o.loopbackListener = loopbackListener;
  o.limits = limits;
  return o;
}

// The document's path with its parameters filled in.
std::string Concrete(QString path) {
  return path.replace("{bus}", "main").replace("{machine}", "1").toStdString();
}

// What the document says of an answer: "" when it declares status for method on path (or, for
// a method the path does not take, on any of its methods) with a JSON body that fits.
std::string Declared(const OpenApi& api, const std::string& method, const std::string& path,
                     const Reply& r) {
  const QJsonObject item = api.pathItem(path);
  if (item.isEmpty()) return "no such path in the document";
  QJsonObject op = api.operation(method, path);
  QJsonObject response = api.response(op, r.status);
  if (op.isEmpty())
    for (auto it = item.begin(); it != item.end() && response.isEmpty(); ++it)
      response = api.response(it.value().toObject(), r.status);
  if (response.isEmpty()) return "status " + std::to_string(r.status) + " is not declared";
  const QJsonObject content = response.value("content").toObject();
  if (!content.contains("application/json")) return {};  // a picture
  if (r.status == 101) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error);
  if (method == "HEAD") return {};
  if (error.error != QJsonParseError::NoError) return "the body is not JSON: " + r.body;
  return api.check(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()),
                   content["application/json"]["schema"].toObject());
}

struct Credential {
  const char* name;
  std::string headers;
  bool loopbackListener = false;
};

const Credential kCredentials[] = {
    {"ControlToken", "Authorization: Bearer " + kTokens.control + "\r\n"},
    {"ViewToken", "Authorization: Bearer " + kTokens.view + "\r\n"},
    {"NoToken", ""},
    {"WrongToken", "Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n"},
    {"ForeignOrigin",
     "Authorization: Bearer " + kTokens.control + "\r\nOrigin: http://elsewhere.example\r\n"},
    {"LoopbackForeignHost", "Host: evil.example\r\n", true},
    {"Loopback", "", true},
};

class ServiceContract : public ::testing::TestWithParam<Credential> {};

// Every path of the document with every method, answered as the document says.
TEST_P(ServiceContract, EveryPathAnswersAsTheDocumentSays) {
  const Credential& c = GetParam();
  ServiceRig rig(Secured(c.loopbackListener));
  static OpenApi api;
  const QJsonObject paths = api.doc().value("paths").toObject();
  int answers = 0;
  for (auto it = paths.begin(); it != paths.end(); ++it) {
    const std::string path = Concrete(it.key());
    if (path == "/api/v1/events") continue;  // the handshake, below
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
      // Below the rate limit of changing requests (its refusal has a test of its own).
      if (std::string(method) != "GET") std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // Nothing that would change the machines: an empty body is refused before the bus.
      RawClient client(rig.port);
      std::string head = std::string(method) + " " + path + " HTTP/1.1\r\n";
      if (c.headers.find("Host:") == std::string::npos) head += "Host: 127.0.0.1\r\n";
      client.send(head + c.headers + "Content-Length: 2\r\nConnection: close\r\n\r\n[]");
      const Reply r = ParseReply(client.readResponses(1));
      ASSERT_NE(r.status, 0) << method << " " << path;
      EXPECT_EQ(Declared(api, method, path, r), "")
          << method << " " << path << " answered " << r.status << " " << r.body;
      ++answers;
    }
  }
  EXPECT_GE(answers, 60);
}
INSTANTIATE_TEST_SUITE_P(Credentials, ServiceContract, ::testing::ValuesIn(kCredentials),
                         ByNameField());

// ---- refusals before any path is looked at

struct RefusalCase {
  const char* name;
  std::string request;  // sent as it is
  int status;
};

const std::string kBus = "/api/v1/buses/main/refresh";
const RefusalCase kRefusals[] = {
    {"NotHttp", "GET /api/v1/buses\r\nHost: 127.0.0.1\r\n\r\n", 400},
    {"Version2", "GET /api/v1/buses HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 505},
    {"Chunked",
     "POST " + kBus + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
     411},
    {"Gzip", "POST " + kBus + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: gzip\r\n\r\n",
     501},
    {"BodyTooLarge",
     "PUT /api/v1/buses/main/snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
     "999999\r\n\r\n",
     413},
    {"HeadTooLarge",
     "GET /api/v1/buses HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(70000, 'a') +
         "\r\n\r\n",
     431},
    {"ExpectSomething",
     "POST " + kBus + " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 200-ok\r\nContent-Length: 0\r\n\r\n",
     417},
};

class ServiceRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ServiceRefusals, AreDeclaredWithAJsonBody) {
  static ServiceRig rig(Secured());
  static OpenApi api;
  const RefusalCase& c = GetParam();
  RawClient client(rig.port);
  client.send(c.request);
  const Reply r = ParseReply(client.readResponses(1));
  ASSERT_EQ(r.status, c.status) << r.body;
  const std::string line = c.request.substr(0, c.request.find("\r\n"));
  const std::string method = line.substr(0, line.find(' '));
  const std::string path =
      line.substr(method.size() + 1, line.find(' ', method.size() + 1) - method.size() - 1);
  EXPECT_EQ(Declared(api, method, path, r), "") << r.body;
}
INSTANTIATE_TEST_SUITE_P(Http, ServiceRefusals, ::testing::ValuesIn(kRefusals), ByNameField());

// Too many changing requests from one address, and more connections than the service serves.
TEST(ServiceRefusalsUnderLoad, RateAndConnectionLimitsAreDeclared) {
  static OpenApi api;
  {
    ServiceRig rig(Secured());
    Reply limited;
    for (int i = 0; i < 200 && limited.status != 429; ++i)
      limited = Request(rig.port, "POST", "/api/v1/session", R"({"token":"nothing"})");
    ASSERT_EQ(limited.status, 429);
    EXPECT_EQ(Declared(api, "POST", "/api/v1/session", limited), "") << limited.body;
  }
  service::ServerLimits limits;
  limits.maxConnections = 3;
  ServiceRig rig(Secured(false, limits));

  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < limits.maxConnections; ++i)
    held.push_back(std::make_unique<RawClient>(rig.port));
  // Every held connection is counted once the server has seen it.
  Reply full;
  for (int i = 0; i < 50 && full.status != 503; ++i)
    full = Request(rig.port, "GET", "/api/v1/buses");
  ASSERT_EQ(full.status, 503) << full.body;
  EXPECT_EQ(Declared(api, "GET", "/api/v1/buses", full), "") << full.body;
}

// ---- the WebSocket handshake

struct HandshakeCase {
  const char* name;
  std::string method, path, headers;
  int status;
};

const std::string kUpgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
const std::string kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
const std::string kBearer = "Authorization: Bearer " + kTokens.view + "\r\n";

const HandshakeCase kHandshakes[] = {
    {"Accepted", "GET", "/api/v1/events",
     kBearer + kUpgrade + kKey + "Sec-WebSocket-Version: 13\r\n", 101},
    {"NoToken", "GET", "/api/v1/events", kUpgrade + kKey + "Sec-WebSocket-Version: 13\r\n", 401},
    {"ByPost", "POST", "/api/v1/events",
     kBearer + kUpgrade + kKey + "Sec-WebSocket-Version: 13\r\n", 405},
    {"Version8", "GET", "/api/v1/events",
     kBearer + kUpgrade + kKey + "Sec-WebSocket-Version: 8\r\n", 426},
    {"NoKey", "GET", "/api/v1/events", kBearer + kUpgrade + "Sec-WebSocket-Version: 13\r\n", 400},
    {"ShortKey", "GET", "/api/v1/events",
     kBearer + kUpgrade + "Sec-WebSocket-Key: c2hvcnQ=\r\nSec-WebSocket-Version: 13\r\n", 400},
    {"NoConnectionUpgrade", "GET", "/api/v1/events",
     kBearer + "Upgrade: websocket\r\nConnection: keep-alive\r\n" + kKey +
         "Sec-WebSocket-Version: 13\r\n",
     400},
    {"ForeignOrigin", "GET", "/api/v1/events",
     kBearer + kUpgrade + kKey +
         "Sec-WebSocket-Version: 13\r\nOrigin: http://elsewhere.example\r\n",
     403},
    {"ElsewhereUnknown", "GET", "/api/v1/elsewhere",
     kBearer + kUpgrade + kKey + "Sec-WebSocket-Version: 13\r\n", 404},
};

class ServiceHandshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(ServiceHandshake, IsAnsweredAsTheDocumentSays) {
  static ServiceRig rig(Secured());
  static OpenApi api;
  const HandshakeCase& c = GetParam();
  RawClient client(rig.port);
  client.send(c.method + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n");
  const std::string head =
      client.readUntil([](const std::string& s) { return RawClient::CountResponses(s) >= 1; });
  const Reply r = ParseReply(head);
  ASSERT_EQ(r.status, c.status) << head;
  if (c.status == 101) return;
  EXPECT_NE(head.find("Content-Type: application/json"), std::string::npos) << head;
  EXPECT_EQ(Declared(api, "GET", "/api/v1/events", r), "") << head;
}
INSTANTIATE_TEST_SUITE_P(Events, ServiceHandshake, ::testing::ValuesIn(kHandshakes), ByNameField());

// The document names the credentials the service takes.
TEST(ServiceContractDocument, DeclaresTheTokenAndTheSessionCookie) {
  const OpenApi api;
  const QJsonObject schemes = api.doc()["components"]["securitySchemes"].toObject();
  EXPECT_EQ(schemes["bearer"]["scheme"].toString(), "bearer");
  EXPECT_EQ(schemes["session"]["in"].toString(), "cookie");
  EXPECT_EQ(schemes["session"]["name"].toString().toStdString(), service::kSessionCookie);
  EXPECT_EQ(api.doc()["security"].toArray().size(), 2);
}

}  // namespace
}  // namespace qubix::test
