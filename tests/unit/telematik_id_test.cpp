/*
 * Tests both sides of reading a card's encryption certificate. readCardCertificateRequest must
 * produce an exact SOAP envelope with XML-escaped values, and its body must pass xmllint against
 * the shared schema. On the answer side, certificateWith builds self-signed certificates with an
 * Admission extension through OpenSSL, and base64Of and answerWith wrap them into a
 * ReadCardCertificate response. telematikIdOfPem and telematikIdFromAnswer must then give the
 * registration number of the first profession entry that lists kArzt, or nullopt. Tests that need
 * ../shared/reference material or xmllint are skipped when it is absent.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "platform/process.h"
#include "telematik/QVX_TelematikId.h"
#include "telematik/admission.h"
#include "telematik/soap_request.h"
#include "temp_dir.h"
#include "util/owned.h"

namespace qvx {
namespace {
namespace fs = std::filesystem;

// Reference schemas, samples and test certificates sit beside the source tree; every test that
// uses them first checks that they exist and skips otherwise.
const fs::path kReference = fs::path(QVX_SOURCE_DIR "/../shared/reference");

// Binary mode keeps every byte, line ends included, so the sample envelope can be compared
// exactly.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

test::CommandResult run(const std::string& command) { return test::runCommand(command, true); }

// ---- the request ----

TEST(ReadCardCertificateRequest, EscapedValuesInTheirPlaces) {
    // All five XML special characters are escaped wherever they appear (&, <, > in the handle; "
    // and ' in the mandant), the space in "AP 1" is kept, and the CertRef is always C.ENC.
    EXPECT_EQ(readCardCertificateRequest("SMC&B<1>", "Mandant\"1'", "PVS", "AP 1"),
              "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:v6=\"http://ws.gematik.de/conn/CertificateService/v6.0\" "
              "xmlns:v5=\"http://ws.gematik.de/conn/ConnectorCommon/v5.0\" "
              "xmlns:v2=\"http://ws.gematik.de/conn/ConnectorContext/v2.0\">\n"
              "  <soapenv:Header/>\n"
              "  <soapenv:Body>\n"
              "    <v6:ReadCardCertificate>\n"
              "      <v5:CardHandle>SMC&amp;B&lt;1&gt;</v5:CardHandle>\n"
              "      <v2:Context>\n"
              "        <v5:MandantId>Mandant&quot;1&apos;</v5:MandantId>\n"
              "        <v5:ClientSystemId>PVS</v5:ClientSystemId>\n"
              "        <v5:WorkplaceId>AP 1</v5:WorkplaceId>\n"
              "      </v2:Context>\n"
              "      <v6:CertRefList>\n"
              "        <v6:CertRef>C.ENC</v6:CertRef>\n"
              "      </v6:CertRefList>\n"
              "    </v6:ReadCardCertificate>\n"
              "  </soapenv:Body>\n"
              "</soapenv:Envelope>\n");
}

// The body element on its own, carrying the envelope's namespace declarations, as a schema
// validator wants it.
std::string bodyElement(const std::string& envelope) {
    std::smatch start;
    // Captures the attribute text of the Envelope start tag, which is where all namespace
    // declarations are.
    EXPECT_TRUE(std::regex_search(envelope, start, std::regex("<soapenv:Envelope([^>]*)>")));
    std::string declarations;
    const std::string attributes = start[1];
    const std::regex declaration(R"re( xmlns:(\w+)="[^"]*")re");
    // Copies each xmlns declaration except soapenv (here v6, v5 and v2), so the cut-out body still
    // resolves its prefixes without the envelope around it.
    for (std::sregex_iterator it(attributes.begin(), attributes.end(), declaration), end; it != end; ++it)
        if ((*it)[1] != "soapenv") declarations += it->str();
    const std::string open = "<v6:ReadCardCertificate>", close = "</v6:ReadCardCertificate>";
    const auto b = envelope.find(open), e = envelope.find(close);
    EXPECT_NE(b, std::string::npos);
    EXPECT_NE(e, std::string::npos);
    // Takes everything from just after the opening tag through the end of the closing tag and puts
    // a new opening tag that carries the copied declarations in front.
    return "<v6:ReadCardCertificate" + declarations + ">" + envelope.substr(b + open.size(), e + close.size() - b - open.size());
}

// Per case: the whole envelope must be well-formed XML, and the body must pass or fail the schema
// exactly as the case's valid flag says.
TEST(ReadCardCertificateRequest, BodyValidatesAgainstTheCertificateServiceSchema) {
    const fs::path xsd = kReference / "gematik-xsd/conn/CertificateService.xsd";
    if (!fs::exists(xsd)) GTEST_SKIP() << "no schemas at " << xsd.parent_path() << " (a clone without ../shared)";
    if (!findProgram("xmllint")) GTEST_SKIP() << "xmllint is not installed (package libxml2-utils)";
    struct Case {
        std::string handle, mandant, clientSystem, workplace;
        bool valid;
    };
    // the schema's length limits
    constexpr std::size_t kLongestCardHandle = 128;
    constexpr std::size_t kLongestMandantId = 64;
    const Case cases[] = {
        {"SMC-B-12", "Mandant1", "ClientSystem1", "Workplace1", true},
        {"a&b<c>d\"e'f", "M&<>", "C\"'", "Ä-Ö-ü", true},
        // over the handle's length limit: proves the schema is applied
        {std::string(kLongestCardHandle + 1, 'h'), "M", "C", "W", false},
        {"H", std::string(kLongestMandantId + 1, 'm'), "C", "W", false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // Only the first 20 characters go into the trace, so the 129-character cases stay
        // readable.
        SCOPED_TRACE(c.handle.substr(0, 20) + " / " + c.mandant.substr(0, 20));
        const std::string envelope = readCardCertificateRequest(c.handle, c.mandant, c.clientSystem, c.workplace);
        dir.write("envelope.xml", envelope);
        dir.write("body.xml", bodyElement(envelope));
        // --nonet keeps xmllint from loading anything over the network; without --schema it checks
        // only that the XML is well formed.
        EXPECT_EQ(run("xmllint --noout --nonet '" + (dir / "envelope.xml").string() + "'").exitCode, 0);
        const auto check = run("xmllint --noout --nonet --schema '" + xsd.string() + "' '" + (dir / "body.xml").string() + "'");
        // On a mismatch xmllint's own output is printed, which names the element that broke the
        // schema.
        EXPECT_EQ(check.exitCode == 0, c.valid) << check.output;
    }
}

TEST(ReadCardCertificateRequest, MatchesTheHandWrittenSampleEnvelope) {
    const fs::path sample = kReference / "gematik-xsd/samples/ReadCardCertificate-request-envelope.xml";
    if (!fs::exists(sample)) GTEST_SKIP() << "no sample at " << sample << " (a clone without ../shared)";
    // Equality covers indentation, line breaks and the final newline, not only the values.
    EXPECT_EQ(readCardCertificateRequest("SMC-B-12", "Mandant1", "ClientSystem1", "Workplace1"), slurp(sample));
}

// ---- the answer ----

struct Profession {
    // Each item is written into the certificate as a UTF8String.
    std::vector<std::string> items;  // UTF-8
    std::vector<std::string> oids;
    // nullopt leaves the registrationNumber out; an empty string writes it present but empty, and
    // both read back as "".
    std::optional<std::string> number;
};

// A self-signed certificate whose Admission extension lists these professions (in one admission
// entry); none at all: no extension.
std::string certificateWith(const std::optional<std::vector<Profession>>& professions) {
    // One EC P-256 key, made once, signs every certificate built here.
    static const Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    const Owned<X509, X509_free> cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The issuer is set to the same name as the subject, which makes the certificate self-signed.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Praxis Test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);  // valid for an hour
    X509_set_pubkey(cert.get(), key.get());
    // nullopt adds no extension at all; a present list becomes a single admission entry holding
    // every profession in order.
    if (professions) {
        const Owned<ADMISSION_SYNTAX, ADMISSION_SYNTAX_free> syntax(ADMISSION_SYNTAX_new());
        PROFESSION_INFOS* infos = sk_PROFESSION_INFO_new_null();
        for (const auto& p : *professions) {
            PROFESSION_INFO* info = PROFESSION_INFO_new();
            STACK_OF(ASN1_STRING)* items = sk_ASN1_STRING_new_null();
            for (const auto& item : p.items) {
                ASN1_STRING* s = ASN1_UTF8STRING_new();
                ASN1_STRING_set(s, item.data(), static_cast<int>(item.size()));
                sk_ASN1_STRING_push(items, s);
            }
            // The set0 calls hand each stack to its parent, so the whole tree is owned by syntax
            // and freed with it at the end of this block.
            PROFESSION_INFO_set0_professionItems(info, items);
            STACK_OF(ASN1_OBJECT)* oids = sk_ASN1_OBJECT_new_null();
            // The final argument 1 makes OBJ_txt2obj accept only the dotted-number form of an OID.
            for (const auto& oid : p.oids) sk_ASN1_OBJECT_push(oids, OBJ_txt2obj(oid.c_str(), 1));
            PROFESSION_INFO_set0_professionOIDs(info, oids);
            if (p.number) {
                ASN1_PRINTABLESTRING* number = ASN1_PRINTABLESTRING_new();
                ASN1_STRING_set(number, p.number->data(), static_cast<int>(p.number->size()));
                PROFESSION_INFO_set0_registrationNumber(info, number);
            }
            sk_PROFESSION_INFO_push(infos, info);
        }
        ADMISSIONS* admission = ADMISSIONS_new();
        ADMISSIONS_set0_professionInfos(admission, infos);
        STACK_OF(ADMISSIONS)* contents = sk_ADMISSIONS_new_null();
        sk_ADMISSIONS_push(contents, admission);
        ADMISSION_SYNTAX_set0_contentsOfAdmissions(syntax.get(), contents);
        // X509_add1_ext_i2d encodes syntax into the certificate's own extension, so syntax can be
        // freed afterwards; 1 means it was added.
        EXPECT_EQ(X509_add1_ext_i2d(cert.get(), NID_x509ExtAdmission, syntax.get(), 0, X509V3_ADD_DEFAULT), 1);
    }
    EXPECT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
    const Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), cert.get());
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the bytes are copied into the string before
    // out is freed.
    const long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The base64 of a PEM certificate on one line, as a SOAP answer carries it.
std::string base64Of(const std::string& pem) {
    // Drops the BEGIN and END lines and joins the base64 lines into one unbroken text.
    std::string out;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("-----")) out += line;
    return out;
}

// Each PEM becomes one X509DataInfo in the order given; an empty prefix writes an X509Certificate
// element without a namespace prefix.
std::string answerWith(const std::vector<std::string>& pems, const std::string& prefix = "CERTCMN:") {
    std::string answer =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<CERT:ReadCardCertificateResponse xmlns:CERT=\"http://ws.gematik.de/conn/CertificateService/v6.0\" "
        "xmlns:CONN=\"http://ws.gematik.de/conn/ConnectorCommon/v5.0\" "
        "xmlns:CERTCMN=\"http://ws.gematik.de/conn/CertificateServiceCommon/v2.0\">"
        "<CONN:Status><CONN:Result>OK</CONN:Result></CONN:Status><CERTCMN:X509DataInfoList>";
    for (const auto& pem : pems) {
        answer +=
            "<CERTCMN:X509DataInfo><CERTCMN:CertRef>C.ENC</CERTCMN:CertRef><CERTCMN:X509Data>"
            "<CERTCMN:X509SubjectName>CN=Praxis Test</CERTCMN:X509SubjectName><" +
            prefix + "X509Certificate>" + base64Of(pem) + "</" + prefix +
            "X509Certificate></CERTCMN:X509Data></CERTCMN:X509DataInfo>";
    }
    return answer + "</CERTCMN:X509DataInfoList></CERT:ReadCardCertificateResponse></soap:Body></soap:Envelope>";
}

constexpr const char* kArzt = "1.2.276.0.76.4.50";
constexpr const char* kApotheke = "1.2.276.0.76.4.54";

// "" and nullopt are different results: a practice entry with an empty or missing number gives "",
// and having no practice entry at all gives nullopt.
TEST(TelematikIdFromAnswer, RegistrationNumberOfTheFirstPracticeEntry) {
    struct Case {
        const char* what;
        std::optional<std::vector<Profession>> professions;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"number last in the value", std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, "1-2-ARZTPRAXIS-Rosenstrauch01"}},
         "1-2-ARZTPRAXIS-Rosenstrauch01"},
        {"one character", std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, "7"}}, "7"},
        {"non-ASCII item before it", std::vector<Profession>{{{"Betriebsstätte Arzt"}, {kArzt}, "1-20a1201-Arzt"}},
         "1-20a1201-Arzt"},
        {"empty number", std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, ""}}, ""},
        {"no number", std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, std::nullopt}}, ""},
        {"another profession only", std::vector<Profession>{{{"Öffentliche Apotheke"}, {kApotheke}, "3-01.2.2023001.16.101"}},
         std::nullopt},
        {"practice entry after another",
         std::vector<Profession>{{{"Öffentliche Apotheke"}, {kApotheke}, "3-1"}, {{"Arztpraxis"}, {kArzt}, "1-2"}}, "1-2"},
        {"practice among several OIDs", std::vector<Profession>{{{"Arztpraxis"}, {kApotheke, kArzt}, "1-3"}}, "1-3"},
        {"first practice entry wins",
         std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, "1-first"}, {{"Arztpraxis"}, {kArzt}, "1-second"}}, "1-first"},
        {"no Admission extension", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pem = certificateWith(c.professions);
        // The same certificate is read once from its PEM and once wrapped in a SOAP answer, and
        // both paths must agree.
        EXPECT_EQ(telematikIdOfPem(pem), c.id);
        EXPECT_EQ(telematikIdFromAnswer(answerWith({pem})), c.id);
    }
}

TEST(TelematikIdFromAnswer, OnlyTheFirstPrefixedCertificateCounts) {
    const std::string first = certificateWith(std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, "1-first"}});
    const std::string second = certificateWith(std::vector<Profession>{{{"Arztpraxis"}, {kArzt}, "1-second"}});
    const std::string pharmacy = certificateWith(std::vector<Profession>{{{"Apotheke"}, {kApotheke}, "3-1"}});
    EXPECT_EQ(telematikIdFromAnswer(answerWith({first, second})), "1-first");
    // Only the first certificate is read: a pharmacy certificate in front hides the practice one
    // behind it.
    EXPECT_EQ(telematikIdFromAnswer(answerWith({pharmacy, first})), std::nullopt);

    // without a namespace prefix the certificate is not found
    EXPECT_EQ(firstCertificatePem(answerWith({first}, "")), std::nullopt);
    EXPECT_EQ(telematikIdFromAnswer(answerWith({first}, "")), std::nullopt);

    // the PEM frame around the element's text, line breaks in the base64 or not
    const std::string inner = base64Of(first);
    // The element's text is put between BEGIN and END lines, each line ending in "\n", without
    // breaking the base64 into shorter lines.
    EXPECT_EQ(firstCertificatePem("<a:X509Certificate>" + inner + "</a:X509Certificate>"),
              "-----BEGIN CERTIFICATE-----\n" + inner + "\n-----END CERTIFICATE-----\n");
    // pemBody is the base64 between the BEGIN and END lines with its line breaks kept; the -2 also
    // leaves out the newline before "-----END".
    const std::string pemBody = first.substr(first.find('\n') + 1, first.rfind("-----END") - first.find('\n') - 2);
    EXPECT_EQ(telematikIdFromAnswer("<a:X509Certificate>" + pemBody + "</a:X509Certificate>"), "1-first");

    EXPECT_EQ(telematikIdFromAnswer("<a:X509Certificate>" + inner), std::nullopt);  // no end
    // An element whose text gives no readable certificate yields nullopt instead of an error.
    EXPECT_EQ(telematikIdFromAnswer("<a:X509Certificate>bm8gY2VydGlmaWNhdGU=</a:X509Certificate>"), std::nullopt);
    EXPECT_EQ(telematikIdFromAnswer("<a:X509Certificate></a:X509Certificate>"), std::nullopt);
}

TEST(TelematikIdFromAnswer, HandWrittenSampleAnswerNamesNoPractice) {
    const fs::path sample = kReference / "gematik-xsd/samples/ReadCardCertificateResponse-body.xml";
    if (!fs::exists(sample)) GTEST_SKIP() << "no sample at " << sample << " (a clone without ../shared)";
    const std::string answer = slurp(sample);
    const auto pem = firstCertificatePem(answer);
    ASSERT_TRUE(pem);
    const Owned<BIO, BIO_free> in(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())));
    const Owned<X509, X509_free> cert(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(cert);
    // The sample's certificate has a registration number only under another profession OID, so
    // reading it under that OID works while the practice lookup finds nothing.
    EXPECT_EQ(registrationNumber(cert.get(), "1.2.276.0.76.4.55"), "5-2-KH-APO-Waldesrand-01");
    EXPECT_EQ(telematikIdFromAnswer(answer), std::nullopt);
}

// Every listed test card: the Telematik-ID that the index records for it when it is a practice
// ("Betriebsstätte Arzt"), none otherwise.
TEST(TelematikIdFromAnswer, PublishedTestCardCertificates) {
    const fs::path folder = kReference / "smcb-test-certs";
    if (!fs::exists(folder / "INDEX.md")) GTEST_SKIP() << "no test certificates at " << folder << " (a clone without ../shared)";
    struct Entry {
        std::string file;
        std::vector<std::string> oids;
        std::string number;
    };
    std::vector<Entry> entries;
    std::istringstream index(slurp(folder / "INDEX.md"));
    // A "## name.pem" heading starts an entry; the OID line gives a space-separated list before
    // ";", and the number is the text between backticks.
    const std::regex heading(R"(## (\S+\.pem))"), oids(R"(- Profession OID\(s\): ([0-9. ]+);.*)"),
        number(R"(- registrationNumber \(Telematik-ID[^)]*\): `([^`]*)`)");
    for (std::string line; std::getline(index, line);) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            entries.push_back({m[1], {}, {}});
        } else if (!entries.empty() && std::regex_match(line, m, oids)) {
            std::istringstream list(m[1].str());
            for (std::string oid; list >> oid;) entries.back().oids.push_back(oid);
        } else if (!entries.empty() && std::regex_match(line, m, number)) {
            entries.back().number = m[1];
        }
    }
    constexpr std::size_t kIndexedCertificates = 10;
    constexpr int kPracticeCertificates = 6;  // those with the profession kArzt
    // Fixed counts make a change in the index format fail the test instead of quietly testing
    // fewer certificates.
    ASSERT_EQ(entries.size(), kIndexedCertificates);
    int practices = 0;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.file);
        ASSERT_FALSE(e.oids.empty());
        // Non-practice entries have a number too; their expected result is still nullopt.
        ASSERT_FALSE(e.number.empty());
        const bool practice = std::find(e.oids.begin(), e.oids.end(), kArzt) != e.oids.end();
        // A bool adds 0 or 1, so practices counts the entries whose OID list holds kArzt.
        practices += practice;
        const std::optional<std::string> expected = practice ? std::optional(e.number) : std::nullopt;
        const std::string pem = slurp(folder / e.file);
        EXPECT_EQ(telematikIdOfPem(pem), expected);
        EXPECT_EQ(telematikIdFromAnswer(answerWith({pem})), expected);
    }
    EXPECT_EQ(practices, kPracticeCertificates);
}

}  // namespace
}  // namespace qvx
