import { consentText, type ConsentProfile } from './consent';

// What enabling context sends where; nothing for a regular profile.
export function ContextConsentNote({ profile }: { profile: ConsentProfile }) {
  const text = consentText(profile);
  return text === null ? null : <p className="modes-consent">{text}</p>;
}
