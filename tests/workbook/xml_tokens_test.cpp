// The XML tokenizer the readers without a tree share: the tokens it hands
// out, its strict attributes, and the search for a tag's end that goes on
// where a piece of text ended.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/xml_tokens.h"

namespace {

using wb::detail::XmlTokens;

// Each token as one word: the kind, with the name of a tag or the text.
// Start tags are stepped over laxly (quotes honoured), text up to '<'.
std::string tokens(const std::string& doc) {
  XmlTokens t(doc.data(), doc.size());
  std::string out;
  bool self = false;
  for (;;) {
    const size_t at = t.pos();
    switch (t.next()) {
      case XmlTokens::Kind::Text:
        if (!t.skipText<true>()) return out + "cut";
        out += "text(" + doc.substr(at, t.pos() - at) + ") ";
        break;
      case XmlTokens::Kind::Start:
        out += "start(" + std::string(t.startName()) + ")";
        if (!t.skipTag(self)) return out + " cut";
        out += self ? "/ " : " ";
        break;
      case XmlTokens::Kind::End:
        out += "end ";
        if (!t.skipTag(self)) return out + "cut";
        break;
      case XmlTokens::Kind::Markup: out += "markup "; break;
      case XmlTokens::Kind::Doctype: return out + "doctype";
      case XmlTokens::Kind::Eof: return out + "eof";
    }
  }
}

TEST(XmlTokens, HandsOutTagsTextAndSkippedMarkup) {
  const struct {
    const char* doc;
    const char* want;
  } cases[] = {
      {"<a x='1>2' y=\"'\">t</a>", "start(a) text(t) end eof"},
      {"<p:a/><b k=\"/\" />", "start(p:a)/ start(b)/ eof"},
      {"<?xml version='1.0'?><a><!-- <b> --><![CDATA[<c>]]></a >", "markup start(a) markup markup end eof"},
      {"<!DOCTYPE a><a/>", "doctype"},
      {"<a b='>", "start(a) cut"},
      {"<a>text<", "start(a) text(text) eof"},
      {"<a><!-- open", "start(a) markup eof"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens(c.doc), c.want) << c.doc;
  // A NUL byte ends the text, as it ends the parser's.
  EXPECT_EQ(tokens(std::string("<a>x\0y</a>", 10)), "start(a) cut");
}

TEST(XmlTokens, ReadsAttributesStrictly) {
  const struct {
    const char* tag;
    const char* want;
  } cases[] = {
      {"<c ref=\"B2\" p:id = 'x\"y'>", "ref=B2 p:id=x\"y close"},
      {"<c a='1'/>", "a=1 selfclose"},
      {"<c\ta='1'\n/>", "a=1 selfclose"},
      {"<c a='1'b='2'>", "a=1 bad"},  // no blank between attributes
      {"<c a='<'>", "bad"},           // '<' in a value
      {"<c a=1>", "bad"},             // no quotes
      {"<c \xC3\xA9='1'>", "bad"},    // a name beyond ASCII
      {"<c a='1' / >", "a=1 bad"},    // '/' not followed by '>'
      {"<c a='1'", "a=1 bad"},        // the text ends
      {"<c\xC3\xA9 a='1'>", "bad"},   // a tag name beyond ASCII
  };
  for (const auto& c : cases) {
    const std::string doc = c.tag;
    XmlTokens t(doc.data(), doc.size());
    ASSERT_EQ(t.next(), XmlTokens::Kind::Start) << c.tag;
    ASSERT_EQ(t.startName(), "c") << c.tag;
    std::string got;
    const XmlTokens::Attr a = t.attributes([&](std::string_view name, std::string_view value) {
      got += std::string(name) + "=" + std::string(value) + " ";
      return true;
    });
    got += a == XmlTokens::Attr::Close ? "close" : a == XmlTokens::Attr::SelfClose ? "selfclose" : "bad";
    EXPECT_EQ(got, c.want) << c.tag;
  }
}

TEST(XmlTokens, EndTagMustCloseTheOpenElement) {
  const struct {
    const char* tag;
    bool closes;
  } cases[] = {
      {"</x:t>", true}, {"</x:t \n>", true}, {"</x:tt>", false}, {"</x:", false}, {"</x:t/>", false}, {"</x:t", false},
  };
  for (const auto& c : cases) {
    const std::string doc = c.tag;
    XmlTokens t(doc.data(), doc.size());
    ASSERT_EQ(t.next(), XmlTokens::Kind::End) << c.tag;
    EXPECT_EQ(t.closeEndTag("x:t"), c.closes) << c.tag;
  }
}

TEST(XmlTokens, TextKnowsWhatToExpandAndRefusesUnknownReferences) {
  const struct {
    const char* doc;
    bool ok, plain, marked;
  } cases[] = {
      {"<t>plain</t>", true, true, false},
      {"<t>a_x0041_</t>", true, true, true},
      {"<t>a &amp; &#65; &#x42;</t>", true, false, false},
      {"<t>line\r\nend</t>", true, false, false},
      {"<t>&nbsp;</t>", false, false, false},
      {"<t>&#12345678;</t>", false, false, false},  // more digits than any writer pads to
      {"<t>cut", false, true, false},
  };
  for (const auto& c : cases) {
    const std::string doc = c.doc;
    XmlTokens t(doc.data(), doc.size());
    ASSERT_EQ(t.next(), XmlTokens::Kind::Start);
    ASSERT_EQ(t.startName(), "t");
    ASSERT_EQ(t.attributes([](std::string_view, std::string_view) { return true; }), XmlTokens::Attr::Close);
    ASSERT_EQ(t.next(), XmlTokens::Kind::Text);
    XmlTokens::Span span;
    EXPECT_EQ(t.text(span, '_'), c.ok) << c.doc;
    if (!c.ok) continue;
    EXPECT_EQ(span.plain, c.plain) << c.doc;
    EXPECT_EQ(span.marked, c.marked) << c.doc;
  }
}

TEST(XmlTokens, DecodesTextAsTheParserDoes) {
  std::string text = "a &lt;&gt;&amp;&quot;&apos; &#65;&#x1F600; &#0; &#xD800; b\r\nc\rd";
  text.resize(wb::detail::decodeXmlText(text.data(), text.data(), text.size()));
  EXPECT_EQ(text, "a <>&\"' A\xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBD b\nc\nd");
}

TEST(XmlTokens, TagEndGoesOnWhereAPieceEnded) {
  // The tag's text in pieces, as a streaming reader gets it: the search
  // stops at each piece's end, inside a value or not, and goes on there.
  const std::string tag = "<a x='>\"' y=\">'\" >rest";
  for (size_t cut = 1; cut < tag.size(); ++cut) {
    char quote = 0;
    size_t end = wb::detail::xmlTagEnd(tag.data(), 1, cut, quote);
    if (end == cut) end = wb::detail::xmlTagEnd(tag.data(), cut, tag.size(), quote);
    EXPECT_EQ(end, tag.find(">rest")) << "cut at " << cut;
  }
}

}  // namespace
