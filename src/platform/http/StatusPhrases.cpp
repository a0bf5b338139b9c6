#include <map>

#include "platform/http/Http.h"

namespace platform::http {

std::string StatusPhrase(int responseNo) {
  static const std::map<int, std::string> phrases = {
      {100, "Weiter"},
      {101, "Protokolle wechseln"},
      {200, "OK"},
      {201, "Erstellt"},
      {202, "Akzeptiert"},
      {203, "Nicht-autorisierende Informationen"},
      {204, "Kein Inhalt"},
      {205, "Inhalt zurücksetzen"},
      {206, "Teilweiser Inhalt"},
      {300, "Mehrfachauswahl"},
      {301, "Permanent verschoben"},
      {302, "Gefunden"},
      {303, "Siehe andere"},
      {304, "Nicht geändert"},
      {305, "Proxy verwenden"},
      {307, "Temporäre Umleitung"},
      {400, "Ungültige Anforderung"},
      {401, "Nicht autorisiert"},
      {402, "Zahlung erforderlich"},
      {403, "Verboten"},
      {404, "Nicht gefunden"},
      {405, "Methode nicht erlaubt"},
      {406, "Nicht akzeptabel"},
      {407, "Proxy-Authentifizierung erforderlich"},
      {408, "Zeitüberschreitung der Anforderung"},
      {409, "Konflikt"},
      {410, "Nicht mehr verfügbar"},
      {411, "Länge erforderlich"},
      {412, "Vorbedingung fehlgeschlagen"},
      {413, "Anforderungsentität zu groß"},
      {414, "Anforderungs-URI zu lang"},
      {415, "Nicht unterstützter Medientyp"},
      {416, "Angeforderter Bereich nicht erfüllbar"},
      {417, "Erwartung fehlgeschlagen"},
      {429, "Zu viele Anforderungen"},
      {431, "Header-Felder zu groß"},
      {500, "Interner Server-Fehler"},
      {501, "Nicht implementiert"},
      {502, "Ungültiges Gateway"},
      {503, "Dienst nicht verfügbar"},
      {504, "Gateway-Zeitüberschreitung"},
      {505, "HTTP-Version nicht unterstützt"},
  };
  auto found = phrases.find(responseNo);
  return found != phrases.end() ? found->second : "Unbekannter Antwortcode";
}

void HttpResponseInfo::SetResponseNo(int number) {
  responseNo_ = number;
  ResponseText = StatusPhrase(number);
}

}  // namespace platform::http
