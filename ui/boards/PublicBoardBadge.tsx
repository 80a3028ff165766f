// The project header's link to a published board's public page.
import { openExternal } from "../platform/openExternal.ts";
import { boardAddress, withoutScheme, type ProjectProfile } from "./projectProfile.ts";
import "./boards.css";

export function PublicBoardBadge({ profile }: { profile: ProjectProfile }) {
  if (!profile.slug) return null;
  const address = boardAddress(profile.slug);
  return (
    <a
      className="board-badge"
      href={address}
      target="_blank"
      rel="noreferrer"
      title={`Anyone can read new posts at ${withoutScheme(address)}`}
      onClick={(e) => {
        e.preventDefault();
        void openExternal(address);
      }}
    >
      {profile.visibility === "unlisted" ? "Unlisted board" : "Public board"}
    </a>
  );
}
