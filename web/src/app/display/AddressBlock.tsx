import type { Party } from "../../engine/shared";

/** Street, second street line, postcode and city, country; empty parts left out. */
export function postalLines(party: Party): string[] {
  const place = [party.postcode, party.city].filter(Boolean).join(" ");
  return [party.street, party.street2, place, party.country].filter(
    (line): line is string => line !== undefined && line !== "",
  );
}

/** Name and postal address of a party; identifiers and contact data are not shown. */
export function AddressBlock({ party, label }: { party: Party; label: string }) {
  return (
    <section className="address">
      <h3>{label}</h3>
      <strong>{party.name ?? "Nicht angegeben"}</strong>
      {postalLines(party).map((line, index) => (
        <div key={index}>{line}</div>
      ))}
    </section>
  );
}
