import type { Party } from "../../engine/model";

/** Name and postal address of a party; identifiers and contact data are not shown. */
export function AddressBlock({ party, label }: { party: Party; label: string }) {
  const place = [party.postcode, party.city].filter(Boolean).join(" ");
  const lines = [party.street, party.street2, place, party.country].filter(
    (line): line is string => line !== undefined && line !== "",
  );
  return (
    <section className="address">
      <h3>{label}</h3>
      <strong>{party.name ?? "Nicht angegeben"}</strong>
      {lines.map((line, index) => (
        <div key={index}>{line}</div>
      ))}
    </section>
  );
}
