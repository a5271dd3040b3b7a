#include "CommandLine.h"
#include "LocalServerFixture.h"
#include "chat/ChatService.h"
#include "chat/ModelError.h"
#include "chat/ModelStreamParser.h"
#include "model/CurrentUserProvider.h"
#include "support/ScriptedModelServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Model = ScriptedModelServer;

struct SignedInUser : CurrentUserProvider
{
    std::optional<User> user;
    const std::optional<User> &currentUser() const override { return user; }
};

// What the real client saw of one reply.
struct ClientReply
{
    std::vector<std::string> deltas;
    std::vector<std::chrono::steady_clock::time_point> deltaTimes;
    std::vector<ToolCall> toolCalls;
    std::vector<std::tuple<std::string, std::string, bool>> results;
    std::vector<std::string> turns;
    bool complete = false;
    bool failed = false;
};

struct Event
{
    std::string name;
    nlohmann::json data;
};

// The events of a chat stream's body, comment lines skipped.
std::vector<Event> eventsOf(const std::string &body)
{
    std::vector<Event> events;
    std::string name;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        const auto line = body.substr(start, end - start);
        if (line.starts_with("event: "))
            name = line.substr(7);
        else if (line.starts_with("data: "))
            events.push_back({name, nlohmann::json::parse(line.substr(6))});
        start = end + 1;
    }
    return events;
}

std::vector<std::string> namesOf(const std::vector<Event> &events)
{
    std::vector<std::string> names;
    for (const auto &event : events)
        names.push_back(event.name);
    return names;
}

class ModelChatTest : public LocalServerFixture
{
protected:
    void startWithModel(std::chrono::milliseconds stallTimeout = 10s)
    {
        modelServer = ModelServerSettings{};
        modelServer->url = model->baseUrl();
        modelServer->model = "scripted";
        modelServer->apiKey = "sk-test-key";
        modelServer->stallTimeout = stallTimeout;
        modelServer->longestRetryWait = 2s;
        startServer();
        userId = signIn();
        user.user = User{QString::fromStdString(userId), QStringLiteral("ada@example.org"),
                         QStringLiteral("Ada"), std::nullopt};
        service = std::make_unique<ChatService>(
            QString::fromStdString(server->baseUrl() + "/api/v1/chat/stream"));
        service->setAuthService(&user);
    }

    ClientReply ask(const std::string &text)
    {
        ClientReply reply;
        service->sendMessage(
            QString::fromStdString(text), std::nullopt,
            [&](const QString &delta) {
                reply.deltas.push_back(delta.toStdString());
                reply.deltaTimes.push_back(std::chrono::steady_clock::now());
            },
            [&](const ToolCall &call) { reply.toolCalls.push_back(call); },
            [&](const QString &id, const QString &result, bool isError) {
                reply.results.emplace_back(id.toStdString(), result.toStdString(), isError);
            },
            [&](std::unique_ptr<Message> message) {
                reply.turns.push_back(message->content().toStdString());
            },
            [&] { reply.complete = true; }, [&](const std::exception &) { reply.failed = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.complete || reply.failed; }, 10000));
        return reply;
    }

    // The events of one chat sent over plain HTTP, for the texts the client does not show.
    std::vector<Event> chatEvents(const std::string &text)
    {
        const auto result = chat(chatBody(text, userId));
        EXPECT_TRUE(result && result->status == 200);
        return result ? eventsOf(result->body) : std::vector<Event>{};
    }

    std::unique_ptr<Model> model = std::make_unique<Model>();
    SignedInUser user;
    std::string userId;
    std::unique_ptr<ChatService> service;
};

TEST_F(ModelChatTest, AStreamedAnswerReachesTheClientDeltaByDeltaAsItArrives)
{
    startWithModel();
    auto reply = Model::text({"Hello", ", ", "world"});
    for (auto &chunk : reply.chunks)
        chunk.pauseBefore = 300ms;
    model->push(reply);

    const auto got = ask("Say hello");

    EXPECT_TRUE(got.complete);
    EXPECT_EQ(got.deltas, (std::vector<std::string>{"Hello", ", ", "world"}));
    EXPECT_EQ(got.turns, std::vector<std::string>{"Hello, world"});
    // Each delta reached the client while the model was still writing: none waited for the next.
    ASSERT_EQ(got.deltaTimes.size(), 3u);
    const auto written = model->chunkWrittenTimes();
    ASSERT_GE(written.size(), 3u);
    EXPECT_LT(got.deltaTimes[0], written[1]);
    EXPECT_LT(got.deltaTimes[1], written[2]);

    const auto requests = model->chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests[0];
    EXPECT_EQ(request["model"], "scripted");
    EXPECT_EQ(request["stream"], true);
    const auto &messages = request["messages"];
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]["role"], "system");
    const auto system = messages[0]["content"].get<std::string>();
    EXPECT_NE(system.find("## About the user\nName: "), std::string::npos) << system;
    EXPECT_NE(system.find("## Recent memories"), std::string::npos) << system;
    EXPECT_EQ(messages[1], (nlohmann::json{{"role", "user"}, {"content", "Say hello"}}));
    std::vector<std::string> functions;
    for (const auto &tool : request["tools"])
        functions.push_back(tool["function"]["name"]);
    EXPECT_EQ(functions.size(), ToolBox::definitions().size());
    EXPECT_NE(std::ranges::find(functions, "add_todo"), functions.end());
}

TEST_F(ModelChatTest, ToolCallsInPiecesAndInParallelRunTheRealToolsAndGoBackToTheModel)
{
    startWithModel();
    Model::Reply calls;
    // Two calls whose arguments arrive in pieces, interleaved, and a third the tools refuse.
    calls.chunks = {Model::contentChunk("Let me note that."),
                    Model::toolCallChunk(0, "call_a", "add_todo", "{\"ti"),
                    Model::toolCallChunk(1, "call_b", "add_todo", ""),
                    Model::toolCallChunk(0, std::nullopt, std::nullopt, "tle\": \"Buy "),
                    Model::toolCallChunk(1, std::nullopt, std::nullopt, "{\"title\":\"Call Bo\"}"),
                    Model::toolCallChunk(0, std::nullopt, std::nullopt, "milk\"}"),
                    Model::toolCallChunk(2, "call_c", "complete_todo", "{\"id\": \"first\"}"),
                    Model::finishChunk("tool_calls")};
    model->push(calls);
    model->push(Model::text({"Both are", " on", " your list."}));

    const auto got = ask("Remind me to buy milk and call Bo");

    EXPECT_TRUE(got.complete);
    ASSERT_EQ(got.toolCalls.size(), 3u);
    EXPECT_EQ(got.toolCalls[0].name, "add_todo");
    EXPECT_EQ(got.toolCalls[0].input.at("title").description(), "Buy milk");
    EXPECT_EQ(got.toolCalls[1].input.at("title").description(), "Call Bo");
    EXPECT_EQ(got.toolCalls[2].name, "complete_todo");
    ASSERT_EQ(got.results.size(), 3u);
    EXPECT_FALSE(std::get<2>(got.results[0]));
    EXPECT_FALSE(std::get<2>(got.results[1]));
    EXPECT_TRUE(std::get<2>(got.results[2])) << std::get<1>(got.results[2]);
    // Each result belongs to the call it follows, and each call is told apart from the others.
    for (std::size_t index = 0; index < 3; ++index)
        EXPECT_EQ(std::get<0>(got.results[index]), got.toolCalls[index].id.toStdString());
    EXPECT_NE(got.toolCalls[0].id, got.toolCalls[1].id);
    // The words after the tools start a paragraph once, not before every word.
    EXPECT_EQ(got.deltas, (std::vector<std::string>{"Let me note that.", "\n\nBoth are", " on",
                                                    " your list."}));
    EXPECT_EQ(got.turns, std::vector<std::string>{"Let me note that.\n\nBoth are on your list."});

    // The model was given its calls and every result, error included, under its own ids.
    const auto requests = model->chatRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto &messages = requests[1]["messages"];
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[2]["role"], "assistant");
    EXPECT_EQ(messages[2]["content"], "Let me note that.");
    EXPECT_EQ(messages[2]["tool_calls"][0]["function"]["arguments"], "{\"title\": \"Buy milk\"}");
    EXPECT_EQ(messages[2]["tool_calls"][1]["id"], "call_b");
    for (int index = 0; index < 3; ++index) {
        const auto &result = messages[static_cast<std::size_t>(3 + index)];
        EXPECT_EQ(result["role"], "tool");
        EXPECT_EQ(result["tool_call_id"], std::string("call_") + char('a' + index));
        EXPECT_EQ(result["content"], std::get<1>(got.results[static_cast<std::size_t>(index)]));
    }
    EXPECT_NE(std::get<1>(got.results[0]).find("Buy milk"), std::string::npos);
}

TEST_F(ModelChatTest, ImagesGoAsDataUrlsAndAVoiceChatGetsTheVoicePrompt)
{
    startWithModel();
    model->push(Model::text({"A cat"}));
    auto body = chatBody("", userId);
    body["prompt_type"] = "voice";
    body["messages"][0]["content"] = Json::array(
        {{{"type", "image"},
          {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", "iVBORw0KGgo="}}}},
         {{"type", "text"}, {"text", "What is this?"}}});
    EXPECT_EQ(namesOf(eventsOf(chat(body)->body)),
              (std::vector<std::string>{"content_delta", "message_complete"}));

    const auto messages = model->chatRequests().at(0)["messages"];
    EXPECT_NE(messages[0]["content"].get<std::string>().find("VOICE CALL BEHAVIOR"),
              std::string::npos);
    EXPECT_EQ(messages[1]["content"],
              (nlohmann::json{{{"type", "text"}, {"text", "What is this?"}},
                              {{"type", "image_url"},
                               {"image_url", {{"url", "data:image/png;base64,iVBORw0KGgo="}}}}}));
}

TEST_F(ModelChatTest, AModelThatNeverStopsCallingToolsGetsAClearErrorAfterEightRounds)
{
    startWithModel();
    Model::Reply calls;
    calls.chunks = {Model::toolCallChunk(0, "call", "list_todos", "{}"),
                    Model::finishChunk("tool_calls")};
    model->push(calls);
    model->repeatLastReply(true);

    const auto events = chatEvents("Loop");

    EXPECT_EQ(model->chatRequests().size(), 9u);
    EXPECT_EQ(std::ranges::count(namesOf(events), "tool_use_start"), 8);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "error");
    EXPECT_EQ(events.back().data["code"], "too_many_tool_rounds");
    EXPECT_EQ(std::ranges::count(namesOf(events), "message_complete"), 0);
}

TEST_F(ModelChatTest, EveryUpstreamFaultEndsInOneErrorEventAfterTheTextThatHadArrived)
{
    startWithModel(1500ms);
    struct Fault
    {
        const char *name;
        Model::Reply reply;
        const char *code;
        const char *says;
        bool textFirst;
    };
    auto withText = [](Model::Reply reply) {
        reply.chunks.insert(reply.chunks.begin(), Model::contentChunk("Partly"));
        return reply;
    };
    Model::Reply malformed;
    malformed.chunks = {Model::Chunk{"{\"choices\": [{\"delta\": "}};
    Model::Reply unfinished;
    unfinished.done = false;
    Model::Reply dropped;
    dropped.done = false;
    dropped.dropConnection = true;
    Model::Reply stalled;
    stalled.done = false;
    stalled.holdOpen = 6s;
    Model::Reply failing;
    failing.chunks = {Model::Chunk{R"({"error":{"message":"out of memory for sk-test-key"}})"}};
    const std::vector<Fault> faults{
        {"server error", Model::error(500, "the GPU caught fire"), "model_refused",
         "answered 500: the GPU caught fire", false},
        {"malformed chunk", withText(malformed), "model_malformed", "malformed", true},
        {"no [DONE]", withText(unfinished), "model_incomplete", "ended before", true},
        {"connection dropped", withText(dropped), "model_incomplete", "broke off", true},
        {"stalled", withText(stalled), "model_timeout", "stopped sending", true},
        {"error in the stream", withText(failing), "model_error", "out of memory for [key]", true},
        {"hostile error text",
         Model::error(502, "bad\u202e \u009b[31mgateway\n" + std::string(5000, 'x')),
         "model_refused", "answered 502: bad   [31mgateway x", false},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        model->push(fault.reply);
        const auto events = chatEvents("Hi");
        ASSERT_FALSE(events.empty());
        const auto names = namesOf(events);
        EXPECT_EQ(std::ranges::count(names, "error"), 1);
        EXPECT_EQ(std::ranges::count(names, "message_complete"), 0);
        EXPECT_EQ(events.back().name, "error");
        EXPECT_EQ(events.back().data["code"], fault.code);
        const auto text = events.back().data["error"].get<std::string>();
        EXPECT_NE(text.find(fault.says), std::string::npos) << text;
        EXPECT_EQ(text.find("sk-test-key"), std::string::npos) << text;
        EXPECT_LE(text.size(), 600u);
        if (fault.textFirst) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].data["delta"], "Partly");
        }
    }
}

TEST_F(ModelChatTest, AnAnswerEndsAtItsDoneOrSaysItWasCutShort)
{
    startWithModel(1500ms);
    // Done, with the connection left open: the answer is whole.
    auto lingering = Model::text({"All", " said"});
    lingering.holdOpen = 6s;
    model->push(lingering);
    auto events = chatEvents("Hi");
    EXPECT_EQ(namesOf(events),
              (std::vector<std::string>{"content_delta", "content_delta", "message_complete"}));

    // Stopped by its length limit: the text stays, and the user learns it is not all.
    Model::Reply cut;
    cut.chunks = {Model::contentChunk("The first half"), Model::finishChunk("length")};
    model->push(cut);
    events = chatEvents("Hi");
    ASSERT_EQ(namesOf(events), (std::vector<std::string>{"content_delta", "error"}));
    EXPECT_EQ(events[1].data["code"], "model_length");

    // Calls sent whole without an index go after the indexed ones, each with an id of its own.
    Model::Reply mixed;
    mixed.chunks = {
        Model::toolCallChunk(0, "same", "add_todo", R"({"title":"one"})"),
        Model::toolCallChunk(2, "same", "add_todo", R"({"title":"two"})"),
        Model::Chunk{R"({"choices":[{"delta":{"tool_calls":[{"id":"same","function":)"
                     R"({"name":"add_todo","arguments":"{\"title\":\"three\"}"}}]}}]})"},
        Model::finishChunk("tool_calls")};
    model->push(mixed);
    model->push(Model::text({"Three"}));
    events = chatEvents("Three todos");
    std::vector<std::string> titles;
    for (const auto &event : events)
        if (event.name == "tool_result") {
            EXPECT_EQ(event.data["is_error"], false) << event.data.dump();
            titles.push_back(event.data["result"]);
        }
    EXPECT_EQ(titles.size(), 3u);
    std::set<std::string> ids;
    const auto messages = model->chatRequests().back()["messages"];
    for (const auto &message : messages)
        if (message["role"] == "tool")
            ids.insert(message["tool_call_id"].get<std::string>());
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ModelChatTest, ABusyServerIsRetriedOnceAfterItsRetryAfter)
{
    startWithModel();
    auto busy = Model::error(429, "slow down");
    busy.headers = {{"Retry-After", "1"}};
    model->push(busy);
    model->push(Model::text({"Ready now"}));
    const auto started = std::chrono::steady_clock::now();
    auto events = chatEvents("Hi");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(namesOf(events), (std::vector<std::string>{"content_delta", "message_complete"}));

    // Twice busy is an error; a wait longer than a reply may take is not waited out at all.
    model->push(busy);
    model->push(busy);
    events = chatEvents("Hi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["code"], "model_busy");
    EXPECT_EQ(model->chatRequests().size(), 4u);
    busy.headers = {{"Retry-After", "3600"}};
    model->push(busy);
    events = chatEvents("Hi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["code"], "model_busy");
    EXPECT_EQ(model->chatRequests().size(), 5u);
}

TEST_F(ModelChatTest, AModelServerThatIsGoneOrCannotAnswerIsNamedInTheError)
{
    startWithModel();
    model->push(Model::text({"Here"}));
    chatEvents("Hi");
    model.reset();
    auto events = chatEvents("Hi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["code"], "model_unreachable");
    EXPECT_NE(events[0].data["error"].get<std::string>().find("Cannot reach the model server"),
              std::string::npos);

    // A server that does not list the model is named with what it lists.
    model = std::make_unique<Model>(std::vector<std::string>{"another", "third"});
    modelServer->url = model->baseUrl();
    startServer();
    events = chatEvents("Hi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["code"], "model_unavailable");
    EXPECT_NE(events[0].data["error"].get<std::string>().find(
                  "does not list scripted (it lists another, third)"),
              std::string::npos);

    // Each chat asks again, so a model server that comes up after this one is found.
    model = std::make_unique<Model>();
    model->setModelsStatus(503);
    modelServer->url = model->baseUrl();
    startServer();
    events = chatEvents("Hi");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].data["error"].get<std::string>().find("answered 503"), std::string::npos);
    model->setModelsStatus(200);
    model->push(Model::text({"Up now"}));
    events = chatEvents("Hi");
    EXPECT_EQ(namesOf(events), (std::vector<std::string>{"content_delta", "message_complete"}));

    // Ollama lists the model its users call "scripted" as "scripted:latest".
    model = std::make_unique<Model>(std::vector<std::string>{"scripted:latest"});
    modelServer->url = model->baseUrl();
    startServer();
    model->push(Model::text({"Tagged"}));
    events = chatEvents("Hi");
    EXPECT_EQ(namesOf(events), (std::vector<std::string>{"content_delta", "message_complete"}));
}

TEST_F(ModelChatTest, HostileToolCallsAreRefusedWithoutHarm)
{
    startWithModel();
    // Arguments nested far deeper than any tool's, yet short enough to be read.
    std::string deep;
    for (int level = 0; level < 10000; ++level)
        deep += "{\"a\":";
    deep += "1" + std::string(10000, '}');
    Model::Reply nested;
    nested.chunks = {Model::toolCallChunk(0, "call", "add_todo", deep),
                     Model::finishChunk("tool_calls")};
    model->push(nested);
    model->push(Model::text({"Sorry"}));
    auto events = chatEvents("Nest");
    ASSERT_EQ(namesOf(events), (std::vector<std::string>{"tool_use_start", "tool_result",
                                                         "content_delta", "message_complete"}));
    EXPECT_EQ(events[1].data["is_error"], true);
    EXPECT_NE(events[1].data["result"].get<std::string>().find("nested too deeply"),
              std::string::npos);

    // Too many calls in one response, or arguments too long for any tool: the reply ends.
    Model::Reply flood;
    for (int index = 0; index <= ModelStreamParser::maximumToolCalls; ++index)
        flood.chunks.push_back(Model::toolCallChunk(index, "call", "list_todos", "{}"));
    model->push(flood);
    Model::Reply huge;
    huge.chunks = {Model::toolCallChunk(0, "call", "add_todo", "{\"title\": \""),
                   Model::toolCallChunk(0, std::nullopt, std::nullopt,
                                        std::string(ModelStreamParser::maximumArgumentBytes, 'x')),
                   Model::toolCallChunk(0, std::nullopt, std::nullopt, "\"}")};
    model->push(huge);
    for (const auto *code : {"too_many_tool_calls", "model_too_long"}) {
        events = chatEvents("Flood");
        ASSERT_EQ(events.size(), 1u) << code;
        EXPECT_EQ(events[0].data["code"], code);
    }
}

TEST_F(ModelChatTest, AModelThatTalksOnAndOnIsCutOffWithAnErrorAndForgotten)
{
    modelLimits.answerBytes = 1000;
    startWithModel();
    model->push(Model::text(std::vector<std::string>(200, "all work and no play ")));
    model->push(Model::text({"Fine"}));

    const auto events = chatEvents("Talk");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().data["code"], "model_too_long");
    EXPECT_LE(events.size(), 52u);
    chatEvents("Again");
    EXPECT_EQ(model->chatRequests().back()["messages"].size(), 2u);
}

TEST_F(ModelChatTest, ALongExchangeIsKeptCutToTheBudgetWithoutLosingTheOthers)
{
    modelLimits.characters = 60;
    startWithModel();
    model->push(Model::text({"Short"}));
    model->push(Model::text({std::string(100, 'y')}));
    model->push(Model::text({"Done"}));
    chatEvents("First");
    chatEvents(std::string(30, 'x'));
    chatEvents("Third");

    const auto messages = model->chatRequests().back()["messages"];
    ASSERT_EQ(messages.size(), 4u);
    const auto question = messages[1]["content"].get<std::string>();
    const auto answer = messages[2]["content"].get<std::string>();
    EXPECT_TRUE(question.starts_with("xxx")) << question;
    EXPECT_TRUE(answer.starts_with("yyy")) << answer;
    EXPECT_LE(question.size() + answer.size(), 60u);
}

TEST_F(ModelChatTest, AStopIsNotHeldUpByAModelServerThatNeverAnswers)
{
    // A server that takes connections and never says a word.
    const auto silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), length), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length), 0);
    modelServer = ModelServerSettings{};
    modelServer->url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1";
    modelServer->model = "scripted";
    startServer();

    httplib::Client impatient("127.0.0.1", server->port());
    impatient.set_read_timeout(std::chrono::milliseconds(200));
    impatient.Post("/api/v1/chat/stream", {{"Authorization", "Bearer localdev"}},
                   chatBody("Anyone?").dump(), "application/json");
    const auto stopping = std::chrono::steady_clock::now();
    server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
    ::close(silent);
}

TEST_F(ModelChatTest, AClientThatLeavesMidAnswerStopsTheModelAtOnce)
{
    startWithModel();
    Model::Reply longAnswer;
    for (int index = 0; index < 500; ++index)
        longAnswer.chunks.push_back(Model::contentChunk("word "));
    for (auto &chunk : longAnswer.chunks)
        chunk.pauseBefore = 10ms;
    model->push(longAnswer);

    httplib::Request request;
    request.method = "POST";
    request.path = "/api/v1/chat/stream";
    request.set_header("Authorization", "Bearer localdev");
    request.set_header("Content-Type", "application/json");
    request.body = chatBody("Talk", userId).dump();
    int received = 0;
    request.content_receiver = [&](const char *, std::size_t, std::uint64_t, std::uint64_t) {
        return ++received < 3;
    };
    client().send(request);

    EXPECT_TRUE(model->waitForClientGone(2s));
    const auto writtenWhenGone = model->chunksWritten();
    EXPECT_LT(writtenWhenGone, 30);
    QTest::qWait(200);
    EXPECT_EQ(model->chunksWritten(), writtenWhenGone);
}

TEST_F(ModelChatTest, AClientThatLeavesWhileTheModelThinksStopsItBeforeItsFirstWord)
{
    startWithModel();
    auto thinking = Model::text({"late"});
    thinking.chunks.front().pauseBefore = 5s;
    model->push(thinking);

    httplib::Client impatient("127.0.0.1", server->port());
    impatient.set_read_timeout(std::chrono::milliseconds(300));
    impatient.Post("/api/v1/chat/stream", {{"Authorization", "Bearer localdev"}},
                   chatBody("Think", userId).dump(), "application/json");

    EXPECT_TRUE(model->waitForClientGone(2s));
    EXPECT_EQ(model->chunksWritten(), 0);
}

TEST_F(ModelChatTest, EarlierExchangesGoWithEachRequestBoundedOldestFirst)
{
    modelLimits.exchanges = 2;
    startWithModel();
    for (const auto *answer : {"A1", "A2", "A3", "A4"})
        model->push(Model::text({answer}));
    for (const auto *question : {"Q1", "Q2", "Q3", "Q4"})
        EXPECT_TRUE(ask(question).complete);

    const auto requests = model->chatRequests();
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> sent;
    for (const auto &message : requests[3]["messages"])
        if (message["role"] != "system")
            sent.push_back(message["content"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"Q2", "A2", "Q3", "A3", "Q4"}));

    // Another user's conversation is their own.
    model->push(Model::text({"Hi"}));
    const auto other = signIn("grace@example.org");
    ASSERT_TRUE(chat(chatBody("Who?", other)));
    EXPECT_EQ(model->chatRequests().back()["messages"].size(), 2u);
}

TEST(ModelStreamParserTest, ReadsTheStreamTheSameHoweverItsBytesArrive)
{
    const std::string stream =
        ": keep-alive\r\n\r\n"
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"Hé\"}}]}\r\n\r\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"llo\"}}]}\n\n"
        "event: ignored\nid: 7\n"
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"c1\",\"function\":"
        "{\"name\":\"add_todo\",\"arguments\":{\"title\":\"x\"}}},"
        "{\"id\":\"c2\",\"function\":{\"name\":\"list_todos\",\"arguments\":\"\"}}]}}]}\r\r"
        "data: {\"choices\":[],\"usage\":{\"total_tokens\":5}}\n\n"
        "data: [DONE]\n\n"
        "data: not json after the end\n\n";
    auto parse = [&](std::size_t pieceSize) {
        std::vector<std::string> deltas;
        ModelStreamParser parser([&](const std::string &delta) { deltas.push_back(delta); });
        for (std::size_t at = 0; at < stream.size(); at += pieceSize)
            parser.feed(std::string_view(stream).substr(at, pieceSize));
        EXPECT_TRUE(parser.isDone());
        EXPECT_EQ(parser.text(), "Héllo");
        const auto calls = parser.toolCalls();
        EXPECT_EQ(calls.size(), 2u);
        if (calls.size() == 2) {
            EXPECT_EQ(calls[0].id, "c1");
            EXPECT_EQ(calls[0].arguments, "{\"title\":\"x\"}");
            EXPECT_EQ(calls[1].name, "list_todos");
        }
        return deltas;
    };
    const auto whole = parse(stream.size());
    EXPECT_EQ(whole, (std::vector<std::string>{"Hé", "llo"}));
    for (const std::size_t size : {1u, 2u, 7u})
        EXPECT_EQ(parse(size), whole) << size;

    ModelStreamParser endless([](const std::string &) {});
    EXPECT_THROW(endless.feed("data: " + std::string(ModelStreamParser::maximumEventBytes, 'x')),
                 ModelError);
}

} // namespace

namespace {

TEST(ModelCommandLineTest, ModelOptionsComeFromTheCommandLineOrTheEnvironmentAndAreCheckedAtOnce)
{
    QTemporaryDir folder;
    const auto keyFile = folder.filePath("key").toStdString();
    auto write = [](const std::string &path, const std::string &text, QFile::Permissions mode) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        file.setPermissions(mode);
    };
    write(keyFile, "sk-one\n", QFile::ReadOwner | QFile::WriteOwner);
    std::map<std::string, std::string> variables{{"VESSA_MODEL_URL", "http://127.0.0.1:1/v1/"},
                                                 {"VESSA_MODEL", "from-environment"},
                                                 {"VESSA_MODEL_API_KEY_FILE", keyFile}};
    const auto environment = [&](const char *name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };

    auto line = CommandLine::parse({"--model", "from-command-line"}, environment);
    ASSERT_TRUE(line.options.modelServer);
    EXPECT_EQ(line.options.modelServer->model, "from-command-line");
    EXPECT_EQ(line.options.modelServer->url, "http://127.0.0.1:1/v1/");
    EXPECT_EQ(line.options.modelServer->apiKey, "sk-one");
    EXPECT_TRUE(line.warnings.empty());
    EXPECT_FALSE(
        CommandLine::parse({}, [](const char *) { return std::nullopt; }).options.modelServer);

    write(keyFile, "sk-one\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    line = CommandLine::parse({}, environment);
    ASSERT_EQ(line.warnings.size(), 1u);
    EXPECT_NE(line.warnings[0].find("chmod 600"), std::string::npos);
    // A key for another machine over plain HTTP travels readable by anyone on the way.
    write(keyFile, "sk-one\n", QFile::ReadOwner | QFile::WriteOwner);
    variables["VESSA_MODEL_URL"] = "http://192.0.2.7:8080/v1";
    line = CommandLine::parse({}, environment);
    ASSERT_EQ(line.warnings.size(), 1u);
    EXPECT_NE(line.warnings[0].find("unencrypted"), std::string::npos);
    variables["VESSA_MODEL_URL"] = "https://192.0.2.7/v1";
    EXPECT_TRUE(CommandLine::parse({}, environment).warnings.empty());

    const std::vector<std::vector<std::string>> refused{
        {"--model-url", "http://127.0.0.1:1/v1"},
        {"--model-url", "ftp://127.0.0.1/v1", "--model", "m"},
        {"--model-url", "http://user:secret@127.0.0.1/v1", "--model", "m"},
        {"--model-url", "http://127.0.0.1/v1?key=secret", "--model", "m"},
        {"--model-url", "http://127.0.0.1/v1", "--model", "m", "--api-key-file",
         folder.filePath("missing").toStdString()},
    };
    for (const auto &arguments : refused)
        EXPECT_THROW(CommandLine::parse(arguments, [](const char *) { return std::nullopt; }),
                     std::invalid_argument)
            << arguments[1];
    write(keyFile, "\n", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THROW(CommandLine::parse({}, environment), std::invalid_argument);
    write(keyFile, "sk-one sk-two\n", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THROW(CommandLine::parse({}, environment), std::invalid_argument);
}

TEST(ModelKeyTest, TheKeyIsMaskedHoweverShortItIs)
{
    ModelServerSettings settings;
    settings.url = "http://127.0.0.1:1/v1";
    settings.model = "m";
    settings.apiKey = "key";
    EXPECT_EQ(ModelServer(settings).withoutKey("a key, keys and the key"),
              "a [key], [key]s and the [key]");
}

TEST(ModelKeyTest, TheKeyGoesOnlyToTheModelServerAsABearerAndIntoNoLog)
{
    constexpr char key[] = "sk-live-4f2a9c1e";
    ScriptedModelServer model;
    model.push(ScriptedModelServer::error(401, std::string("Incorrect API key provided: ") + key));
    QTemporaryDir folder;
    QFile keyFile(folder.filePath("key"));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(key);
    keyFile.close();
    keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    QProcess server;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VESSA_MODEL_URL", QString::fromStdString(model.baseUrl()));
    environment.insert("VESSA_MODEL", "scripted");
    environment.insert("VESSA_MODEL_API_KEY_FILE", keyFile.fileName());
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(VESSA_LOCALSERVER_BINARY),
                 {"--port", "0", "--data", folder.filePath("data")});
    ASSERT_TRUE(server.waitForStarted(10000));
    // The address first, then what the model server said when asked at start.
    QByteArray output;
    while (!output.contains("Model scripted answers at " + model.baseUrl())) {
        ASSERT_TRUE(server.waitForReadyRead(10000)) << output.toStdString();
        output += server.readAllStandardOutput();
    }
    const auto listening = QRegularExpression("Listening on http://127.0.0.1:([0-9]+)")
                               .match(QString::fromUtf8(output));
    ASSERT_TRUE(listening.hasMatch()) << output.toStdString();
    EXPECT_LT(output.indexOf("Listening on"), output.indexOf("Model scripted answers"));

    httplib::Client client("127.0.0.1", listening.captured(1).toInt());
    const auto reply =
        client.Post("/api/v1/chat/stream", {{"Authorization", "Bearer localdev"}},
                    R"({"messages":[{"role":"user","content":"Hi"}],"prompt_type":"text"})",
                    "application/json");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("Incorrect API key provided: [key]"), std::string::npos)
        << reply->body;
    EXPECT_EQ(reply->body.find(key), std::string::npos);

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    output += server.readAllStandardOutput() + server.readAllStandardError();
    EXPECT_FALSE(output.contains(key)) << output.toStdString();
    const auto authorizations = model.authorizations();
    ASSERT_EQ(authorizations.size(), 2u);
    for (const auto &authorization : authorizations)
        EXPECT_EQ(authorization, std::string("Bearer ") + key);
}

} // namespace
