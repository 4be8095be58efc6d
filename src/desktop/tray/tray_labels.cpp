#include <glib.h>

#include <initializer_list>
#include <string_view>

#include "desktop/tray.hpp"

namespace tenvora_desktop {

namespace {

struct LabelSet {
  std::initializer_list<std::string_view> prefixes;  // match alone or followed by "-"
  std::initializer_list<std::string_view> whole;     // match only as the whole text
  TrayLabels labels;
};

const LabelSet kSets[] = {
    {{"ja"}, {}, {"Tenvora を開く", "設定", "終了"}},
    {{"zh-hant", "zh-tw", "zh-hk", "zh-mo"}, {}, {"開啟泰渥拉", "設定", "結束"}},
    {{"zh-hans", "zh-cn", "zh-sg"}, {"zh"}, {"打开泰沃拉", "设置", "退出"}},
    {{"ko"}, {}, {"Tenvora 열기", "설정", "종료"}},
    {{"fr"}, {}, {"Ouvrir Tenvora", "Paramètres", "Quitter"}},
    {{"pt"}, {}, {"Abrir o Tenvora", "Configurações", "Sair"}},
    {{"es"}, {}, {"Abrir Tenvora", "Ajustes", "Salir"}},
    {{"hi"}, {}, {"Tenvora खोलें", "सेटिंग्स", "बंद करें"}},
    {{"id", "in"}, {}, {"Buka Tenvora", "Pengaturan", "Keluar"}},
};
const TrayLabels kEnglish{"Open Tenvora", "Settings", "Quit"};

std::string normalize(const std::string& locale) {
  gchar* stripped = g_strdup(locale.c_str());
  // Unicode white space at both ends.
  const char* begin = stripped;
  const char* end = stripped + locale.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin)))
    begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  std::string out(begin, end);
  g_free(stripped);
  for (char& c : out) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool matches(std::string_view text, std::string_view code) {
  return text == code ||
         (text.starts_with(code) && text.size() > code.size() && text[code.size()] == '-');
}

}  // namespace

TrayLabels tray_labels(const std::string& locale) {
  const std::string text = normalize(locale);
  for (const auto& set : kSets) {
    for (auto code : set.prefixes)
      if (matches(text, code)) return set.labels;
    for (auto code : set.whole)
      if (text == code) return set.labels;
  }
  return kEnglish;
}

}  // namespace tenvora_desktop
