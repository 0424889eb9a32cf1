// What of an exchange a trace may hold: secrets and a patient's card data hidden, every other byte
// as it came, so that the record reads (and replays) as the answer did.
#include <gtest/gtest.h>

#include <string>

#include "crypto/sha256.h"
#include "net/wire_recording.h"
#include "trace/json_redaction.h"
#include "trace/redaction.h"
#include "trace/secret_values.h"
#include "util/base64.h"

namespace qvx {
namespace {

struct TextCase {
    const char* name;
    std::string in;
    std::string out;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class JsonRedaction : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonRedaction, HidesSecretsAndPatientDataAndKeepsEveryOtherByte) {
    const auto out = redactedJson(GetParam().in);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, GetParam().out);
}

const TextCase kJsonCases[] = {
    {"NothingSecretStaysByteForByte", "{ \"A\" :1,\n\t\"B\":[1.50e3, true,null ,\"x\\u00fc\"] }",
     "{ \"A\" :1,\n\t\"B\":[1.50e3, true,null ,\"x\\u00fc\"] }"},
    {"SecretMembersOfEveryKind",
     R"~({"VPN_PSK": "abc", "vpnPassword": 1234, "apiKeyList": ["k1", {"x": 1}], "Passwort": {"a": [1]}, "KEEP": "v"})~",
     R"~({"VPN_PSK": "(verborgen)", "vpnPassword": "(verborgen)", "apiKeyList": "(verborgen)", "Passwort": "(verborgen)", "KEEP": "v"})~"},
    {"NestedDeepInArraysAndObjects", R"~([{"rows": [{"TI_PassPhrase": "s1", "ID": "a"}, {"ID": "b", "X": {"SECRET": null}}]}])~",
     R"~([{"rows": [{"TI_PassPhrase": "(verborgen)", "ID": "a"}, {"ID": "b", "X": {"SECRET": "(verborgen)"}}]}])~"},
    {"NameWrittenWithEscapes", R"~({"VPN_\u0050SK": "geheim"})~", R"~({"VPN_\u0050SK": "(verborgen)"})~"},
    {"PatientCardHolderAndNumber",
     R"~({"rows": [{"TYPE": "SMC-B", "CARDHOLDERNAME": "Praxis", "ICCSN": "801"}, {"CARDHOLDERNAME": "Käthe Schröder", "ICCSN": "80276883110000995577", "TYPE": "EGK", "CARDHANDLE": "h"}]})~",
     R"~({"rows": [{"TYPE": "SMC-B", "CARDHOLDERNAME": "Praxis", "ICCSN": "801"}, {"CARDHOLDERNAME": "(verborgen)", "ICCSN": "(verborgen)", "TYPE": "EGK", "CARDHANDLE": "h"}]})~"},
    {"OlderInsuranceCardInLowerCase", R"~([{"TYPE": "kvk", "ICCSN": "123", "CARDHOLDERNAME": "M"}])~",
     R"~([{"TYPE": "kvk", "ICCSN": "(verborgen)", "CARDHOLDERNAME": "(verborgen)"}])~"},
    {"EmptyContainers", R"~({"A": {}, "PIN": [], "B": []})~", R"~({"A": {}, "PIN": "(verborgen)", "B": []})~"},
    {"AScalarAlone", " \"text\" ", " \"text\" "},
};

INSTANTIATE_TEST_SUITE_P(Texts, JsonRedaction, ::testing::ValuesIn(kJsonCases), [](const auto& info) { return info.param.name; });

TEST(JsonRedactionRefuses, TextsThatAreNoJson) {
    for (const std::string text :
         {"", "<html>", "{\"a\": 1", "{\"a\" 1}", "[1,]", "{\"a\": 01}", "{\"a\": tru}", "{} {}", "\"\x01\"", "{\"a\": \"\\x\"}"})
        EXPECT_FALSE(redactedJson(text).has_value()) << text;
}

TEST(JsonRedactionRefuses, NoDepthExhaustsIt) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(redactedJson(deep), deep);
}

class HeaderRedaction : public ::testing::TestWithParam<TextCase> {};

// `in` is "Name: value"; `out` the value written.
TEST_P(HeaderRedaction, KeepsTheFormAndHidesTheSecret) {
    const std::string& in = GetParam().in;
    const auto colon = in.find(": ");
    EXPECT_EQ(redactedHeaderValue(in.substr(0, colon), in.substr(colon + 2)), GetParam().out);
}

const TextCase kHeaderCases[] = {
    {"Cookie", "Cookie: JSESSIONID=0A1B2C; X-TOKEN=3F9A0C17B2E4D5A6", "JSESSIONID=(verborgen); X-TOKEN=(verborgen)"},
    {"SetCookie", "Set-Cookie: X-TOKEN=3F9A0C17B2E4D5A6; Path=/; Secure", "X-TOKEN=(verborgen); Path=/; Secure"},
    {"Token", "X-TOKEN: 3F9A0C17B2E4D5A6", "(verborgen)"},
    {"Authorization", "authorization: Basic YWRtaW46Z2VoZWlt", "(verborgen)"},
    {"ProxyAuthorization", "Proxy-Authorization: NTLM TlRMTVNTUAAB", "(verborgen)"},
    {"NamedLikeASecret", "X-Auth-Token: abc", "(verborgen)"},
    {"TokenInAnyOtherHeader", "X-Session: a=1;X-TOKEN=ABC123;b=2", "a=1;X-TOKEN=(verborgen);b=2"},
    {"PlainHeader", "Content-Type: application/json;charset=UTF-8", "application/json;charset=UTF-8"},
};

INSTANTIATE_TEST_SUITE_P(Headers, HeaderRedaction, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return info.param.name; });

TEST(UrlRedaction, CredentialsAndSecretParametersGo) {
    EXPECT_EQ(redactedUrl("http://user:geheim@proxy.praxis.lan:3128"), "http://(verborgen)@proxy.praxis.lan:3128");
    EXPECT_EQ(redactedUrl("https://host/a?x=1&api_key=abc&y=2"), "https://host/a?x=1&api_key=(verborgen)&y=2");
    EXPECT_EQ(redactedUrl("https://192.168.178.10:9443/administration/json-retrieve/umgebung"),
              "https://192.168.178.10:9443/administration/json-retrieve/umgebung");
}

TEST(FormRedaction, ThePasswordFieldAloneIsHidden) {
    EXPECT_EQ(redactedForm("j_username=admin&j_password=Geheim%23Tausch"), "j_username=admin&j_password=(verborgen)");
}

TEST(SecretValues, HiddenInEveryFormTheyAreWrittenIn) {
    keepOutOfTrace("Kw-\"ü#9 x");
    EXPECT_EQ(withoutSecretValues("typed Kw-\"ü#9 x!"), "typed (verborgen)!");
    EXPECT_EQ(withoutSecretValues("form=Kw-%22%C3%BC%239+x&"), "form=(verborgen)&");
    EXPECT_EQ(withoutSecretValues(R"~({"a": "Kw-\"ü#9 x"})~"), R"~({"a": "(verborgen)"})~");
    EXPECT_EQ(withoutSecretValues(R"~({"a": "Kw-\"\u00fc#9 x"})~"), R"~({"a": "(verborgen)"})~");
    keepOutOfTrace("abc");  // too short to be searched for in free text
    EXPECT_EQ(withoutSecretValues("abcdef"), "abcdef");
}

TEST(TextRedaction, PrivateKeysGoWhole) {
    const std::string text =
        "before\n-----BEGIN PRIVATE KEY-----\nMIIEv\n-----END PRIVATE KEY-----\nafter "
        "-----BEGIN RSA PRIVATE KEY-----\nAAA\n-----END RSA PRIVATE KEY-----\n"
        "-----BEGIN CERTIFICATE-----\nCCC\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(redactedText(text),
              "before\n(verborgen)\nafter (verborgen)\n-----BEGIN CERTIFICATE-----\nCCC\n-----END CERTIFICATE-----\n");
}

TEST(DescribedBody, EachKindOfBodyAsTheRecordHoldsIt) {
    EXPECT_EQ(describedBody(R"~({"VPN_PSK": "x"})~", {}).dump(), R"~({"body":"{\"VPN_PSK\": \"(verborgen)\"}"})~");
    EXPECT_EQ(describedBody("j_username=a&j_password=b", {{"Content-Type", "application/x-www-form-urlencoded"}}).dump(),
              R"~({"body":"j_username=a&j_password=(verborgen)"})~");
    EXPECT_EQ(describedBody(std::string("\x30\x82\x01\xff", 4), {}).dump(), R"~({"body_base64":"MIIB/w=="})~");
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    const std::string upload =
        "--XyZ\r\nContent-Disposition: form-data; name=\"CS_ID\"\r\n\r\nPVS-1\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"upload_file\"; filename=\"client.crt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        certificate + "\r\n--XyZ--\r\n";
    const Json described = describedBody(upload, {{"Content-Type", "multipart/form-data; boundary=XyZ"}});
    EXPECT_EQ(described.dump(), Json({{"upload",
                                       {{{"name", "CS_ID"}, {"value", "PVS-1"}},
                                        {{"name", "upload_file"},
                                         {"filename", "client.crt"},
                                         {"content_type", "application/octet-stream"},
                                         {"size", certificate.size()},
                                         {"sha256", sha256Hex(certificate)},
                                         {"form", "pem-certificate"}}}}})
                                    .dump());
}

TEST(ChunkFraming, TakenOffAsFarAsTheBodyCame) {
    EXPECT_EQ(withoutChunkFraming("4\r\nWiki\r\n5;x=1\r\npedia\r\n0\r\n\r\n"), "Wikipedia");
    EXPECT_EQ(withoutChunkFraming("4\r\nWiki\r\n9\r\nped"), "Wikiped");
    EXPECT_EQ(withoutChunkFraming("no framing"), "no framing");
}

}  // namespace
}  // namespace qvx
