// What API Keys, Billing and Analytics show to anyone but an owner or admin
// of the active organization.
export function AdminLock({ hasOrg, onGoToOrganization }: { hasOrg: boolean; onGoToOrganization(): void }) {
  return (
    <div className="admin-lock">
      <span className="lock-icon" aria-hidden="true">
        🔒
      </span>
      {hasOrg ? (
        <>
          <h3>Admin access required</h3>
          <p className="muted">You need to be an admin or owner of your organization to access this section.</p>
        </>
      ) : (
        <>
          <h3>Create an organization</h3>
          <p className="muted">Create or join an organization to access API Keys, Billing, and Analytics.</p>
          <button type="button" className="button primary" onClick={onGoToOrganization}>
            Go to Organization
          </button>
        </>
      )}
    </div>
  );
}
